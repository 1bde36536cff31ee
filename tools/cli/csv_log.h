#pragma once
// `keldra watch --csv`: one row per poll cycle — local time with milliseconds, status, and the
// family's main values — with a header row, and a row of its own when the link is lost or comes
// back. Every row is on the disk (written, flushed and synced, each checked) before the next
// cycle, so a pulled plug loses at most the row being written, and a row that cannot be made
// durable is reported instead of dropped.

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace keldra {
class ModbusService;
}

namespace keldra::cli {

enum class CsvMode {
    newFile, // the file must not exist yet: each run gets its own file
    append   // add to the file; a header is written only when it is new or empty
};

class CsvLog {
public:
    // Checks that the log can go to path (a new file's name is free, the folder exists) without
    // making anything: a file that does not exist yet is made with the first answered cycle, so a
    // run that never reached the device leaves nothing behind that would refuse the next run.
    // Nothing, and the reason in error, when it cannot.
    static std::optional<CsvLog> prepare(const QString &path, CsvMode mode, QString &error);
    CsvLog(CsvLog &&) = default;
    CsvLog &operator=(CsvLog &&) = default;

    // The row of the cycle that just ended. A cycle without an answer is logged once there is a
    // file (it existed already, or an earlier cycle of this run answered); before that it is not.
    // The columns follow the connected model's family, fixed at the first row. False, with the
    // reason in error, when the row is not on the disk.
    bool writeCycle(const ModbusService &service, QString &error);
    // A row for what happened to the link: the time, text in the status column, no values. Like
    // a cycle without an answer, logged only once there is a file.
    bool writeEvent(const ModbusService &service, const QString &text, QString &error);

    // Rows of the caller's own columns (`keldra watch --slaves`: one per slave and round), the
    // header first when the file is new or empty; on the disk like every row.
    bool writeRows(const QStringList &header, const QList<QStringList> &rows, QString &error);

    // The RFC 4180 form of one field: quoted when it holds a comma, a quote or a line break.
    static QString field(const QString &text);
    // The header and the row of the service's current state.
    static QStringList header(const ModbusService &service);
    static QStringList row(const ModbusService &service);
    // Whether the cycle that just ended got an answer (a row with values).
    static bool answered(const ModbusService &service);

private:
    CsvLog(QString path, CsvMode mode, bool existed) : _path(std::move(path)), _mode(mode), _existed(existed) {}
    bool _open(QString &error);
    bool _write(const ModbusService &service, QStringList fields, QString &error);
    bool _writeLines(const QList<QStringList> &rows, QString &error);

    QString _path;
    CsvMode _mode;
    bool _existed;                // the file was there before this run
    std::unique_ptr<QFile> _file; // open from the first row on
    bool _needsHeader = false;
    bool _regularFile = true;   // a device or a pipe (--append to /dev/stdout) has nothing to sync
    bool _syncFolder = false;   // a file this run made: its name is synced with its first rows
    std::optional<QStringList> _columns;
};

} // namespace keldra::cli
