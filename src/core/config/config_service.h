#pragma once
// Capturing a device's whole configuration, exporting it as PDF and JSON, reading such a file
// back, comparing it with the device and writing approved differences back.

#include "config/config_file.h"
#include "bus/modbus_service.h"
#include "catalogue/register_metadata.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace keldra {

// One line of a comparison between the device and a file.
struct ConfigDiff {
    QString label;
    QString code;
    QString parameter;
    QString unit;
    int addr = 0;
    bool isCoil = false;
    bool writable = false;
    std::optional<qint64> deviceRaw;
    std::optional<qint64> fileRaw; // in the device's temperature scaling
    QString deviceValue;
    QString fileValue;
    bool changed = false;
    int words = 1;
    // The value the file's line stands for, in engineering units: its raw count read through the
    // file's own scaling and definition. What a write of this line sends.
    std::optional<double> fileNumber;
    // Why the line cannot be written (a value the device's definition refuses, a value text that
    // disagrees with its raw count, a command); empty when nothing stands in the way.
    QString refusal;
    // A mute, reset or request coil: shown for information, never written from a file.
    bool command = false;

    // Only these lines can be chosen for writing.
    bool applicable() const {
        return changed && writable && deviceRaw && fileRaw && fileNumber && refusal.isEmpty() && !command;
    }
};

// One line that apply did not end with the device holding the file's value.
struct ApplyIssue {
    QString label;
    QString message;
};

// What apply did, line by line.
struct ApplyReport {
    int asked = 0;
    QStringList written;       // labels of lines the device now holds (read back)
    QList<ApplyIssue> failed;  // not written: refused, not applicable or failed on the wire
    QList<ApplyIssue> notHeld; // written, but the device reports another value
    // Sent, but not read back or not answered at all: whether the device holds it is not known.
    QList<ApplyIssue> unconfirmed;
    QStringList leftAlone; // codes kept back so the link is not lost

    bool allWritten() const { return failed.isEmpty() && notHeld.isEmpty() && unconfirmed.isEmpty(); }
    QStringList failedLabels() const;
    // "Wrote 3 of 5 · failed: sp12 · not held: sp31 · not confirmed: sp40 · left alone so the link
    // is not lost: BD"
    QString summary() const;
};

struct SavedFile {
    QString name;
    QString path;
};

struct SnapshotInputs {
    QMap<int, bool> coilStates;
    QList<CoilDef> coils;
    std::optional<int> controllerCode;
    QString deviceVersion;
    QString model;
    QHash<int, double> paramValues;
    double tempScale = 0.1;
    QList<ParamDef> params;
    QDateTime timestamp;
    std::function<qint64(const ParamDef &, double)> rawOf;
    std::function<QString(const ParamDef &)> unitOf;
    std::function<QString(const ParamDef &, double)> valueText;
};

// Builds a snapshot from values already read: the switches with a known state, then every
// parameter with a cached value.
ConfigSnapshot snapshotFrom(const SnapshotInputs &in);

// The lines of a comparison: every device entry, then the entries found only in the file.
QList<ConfigDiff> compareSnapshots(const ConfigSnapshot &device, const ConfigSnapshot &file);

class ConfigService {
public:
    using Progress = std::function<void(int done, int total)>;

    explicit ConfigService(ModbusService &service);

    QCoro::Task<ConfigSnapshot> capture(Progress progress = {});
    // A PDF or JSON export, read whole from disk.
    static ConfigSnapshot read(const QString &path);
    QCoro::Task<QList<ConfigDiff>> compare(ConfigSnapshot file, Progress progress = {});
    // Writes the PDF report and the JSON file; PDF first. stemSuffix goes after the usual file
    // name's stem (a site backup names the slave when two captures would share a name).
    QList<SavedFile> exportFiles(const ConfigSnapshot &snapshot, const QString &stemSuffix = QString());
    // The same, built and written on the background thread: the window keeps running meanwhile.
    QCoro::Task<QList<SavedFile>> exportFilesInBackground(ConfigSnapshot snapshot, QString stemSuffix = QString());
    // Writes the file values of the given lines of the last comparison, one after another, each
    // through the device's checked and verified write, to the device that comparison was made
    // with. Fails (ConfigFileError) without writing when there was no comparison, when the device
    // has changed since, or when the file is another controller's.
    QCoro::Task<ApplyReport> apply(QList<ConfigDiff> diffs);
    // Why the compared file may not be applied at all (another controller's file), or nothing.
    const std::optional<QString> &applyRefusal() const { return _applyRefusal; }
    SavedFile exportComparison(const ConfigSnapshot &file, const QList<ConfigDiff> &diffs);
    QCoro::Task<SavedFile> exportComparisonInBackground(ConfigSnapshot file, QList<ConfigDiff> diffs);
    // read() on the background thread (a PDF is parsed whole).
    static QCoro::Task<ConfigSnapshot> readInBackground(QString path);

    // The downloads folder (or the documents folder) + "/KeldraConsole", created when missing.
    QString exportDirectory() const;
    // Exports go here instead (the command line's --out, tests).
    void setExportDirectory(const QString &folder) { _exportDirOverride = folder; }
    const QStringList &leftAlone() const { return _leftAlone; }

    SavedFile _deliver(const QString &name, const QByteArray &bytes);

private:
    // What capture reads; capture also tells the service's notices, a comparison's reading does not.
    QCoro::Task<ConfigSnapshot> _capture(Progress progress);
    // Reads each file line through the file's own scaling and the device's definition, checks it
    // as a write would be checked and says what a write would send.
    void _plan(QList<ConfigDiff> &lines, const ConfigSnapshot &file) const;

    ModbusService &_service;
    QStringList _leftAlone;
    std::optional<DeviceIdentity> _comparedWith;
    std::optional<QString> _applyRefusal;
    std::optional<QString> _exportDirOverride;
};

} // namespace keldra
