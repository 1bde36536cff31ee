#pragma once
// `keldra watch --csv`: one row per poll cycle — local time with milliseconds, status, and the
// family's main values — with a header row. Every row is flushed to the disk as it is written,
// so a pulled plug loses at most the row being written.

#include <QFile>
#include <QString>
#include <QStringList>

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
    // Opens the file; nothing and the reason in error() when it cannot be used.
    static std::optional<CsvLog> open(const QString &path, CsvMode mode, QString &error);
    CsvLog(CsvLog &&) = default;
    CsvLog &operator=(CsvLog &&) = default;

    // The columns follow the connected model's family; fixed at the first row.
    bool writeCycle(const ModbusService &service, QString &error);

    // The RFC 4180 form of one field: quoted when it holds a comma, a quote or a line break.
    static QString field(const QString &text);
    // The header and the row of the service's current state.
    static QStringList header(const ModbusService &service);
    static QStringList row(const ModbusService &service);

private:
    explicit CsvLog(std::unique_ptr<QFile> file, bool needsHeader) : _file(std::move(file)), _needsHeader(needsHeader) {}
    bool _writeLine(const QStringList &fields, QString &error);

    std::unique_ptr<QFile> _file;
    bool _needsHeader;
    std::optional<QStringList> _columns;
};

} // namespace keldra::cli
