/*
 * Turns the values a connected service holds into a ConfigSnapshot, writes snapshots and
 * comparisons out as files, and lines a file up against the device. Capture and comparison share
 * _capture(), which reads over the bus and then hands plain values to snapshotFrom();
 * compareSnapshots() works on two finished snapshots and needs no bus. A comparison also leaves
 * state behind: the device it was made with and, for a file of another controller code, the reason
 * it may not be applied. Exports resolve the folder first and then run free functions that use
 * only their arguments, so direct and background calls share the same code.
 */
#include "config/config_service.h"
#include "config/config_notices.h"

#include "base/atomic_file.h"
#include "base/background.h"

#include "config/config_pdf.h"
#include "catalogue/controller_registry.h"
#include "bus/modbus_service.h"
#include "catalogue/scanner.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cmath>

namespace keldra {

namespace {

// Registers count from 0 and labels from 1: a writable parameter at address 11 is sp12, a
// read-only one pv12. Input registers are tested first, so one is in12 whatever its writable flag
// says. compareSnapshots() pairs lines by label, so a changed scheme would no longer match files
// already saved.
QString labelFor(const ParamDef &def) {
    if (def.space == RegSpace::input)
        return QStringLiteral("in%1").arg(def.addr + 1);
    return (def.writable ? QStringLiteral("sp%1") : QStringLiteral("pv%1")).arg(def.addr + 1);
}

bool scalingsDiffer(const ConfigSnapshot &a, const ConfigSnapshot &b) {
    return a.tempScaling && b.tempScaling && *a.tempScaling != *b.tempScaling;
}

// The folder must exist already; exportDirectory() creates it before any caller gets here.
SavedFile deliverInto(const QString &folder, const QString &name, const QByteArray &bytes) {
    const QString path = folder + QStringLiteral("/") + name;
    writeFileAtomically(path, bytes);
    return {name, path};
}

// A raw value that does not fit its registers would be written wrapped: a different value.
bool fitsWidth(qint64 raw, int words) {
    // One register may hold a signed or an unsigned count, so both ranges are accepted together.
    // 70000 is refused, since its low 16 bits alone would read 4464.
    if (words <= 1)
        return raw >= -32768 && raw <= 65535;
    if (words == 2)
        return raw >= -2147483648LL && raw <= 4294967295LL;
    return true;
}

// The file's raw in the device's scaling, when it fits both the file's registers and the
// device's (a value written with the device's width must be the value the file holds).
std::optional<qint64> fileRawFor(const ConfigEntry &entry, int deviceWords, const ConfigSnapshot &device,
                                 const ConfigSnapshot &file) {
    // Checked before any conversion: a count too wide for the file's own entry, such as 70000 in
    // one register, gives no value, and ConfigDiff::applicable() then refuses the line.
    if (!fitsWidth(entry.raw, entry.words))
        return std::nullopt;
    const std::optional<qint64> raw =
        scalingsDiffer(device, file) ? entry.rawFor(entry.engineeringValue(*file.tempScaling), *device.tempScaling)
                                     : std::optional(entry.raw);
    // The rescaled count can outgrow registers that the original count fitted, so it is checked
    // again, against both widths.
    if (!raw || !fitsWidth(*raw, entry.words) || !fitsWidth(*raw, deviceWords))
        return std::nullopt;
    return raw;
}

} // namespace

// Needs no live service of its own: everything comes from the inputs, and the three functions in
// them must be set as soon as one parameter has a finite value. Switches come first and parameters
// follow, each in the order of its list.
ConfigSnapshot snapshotFrom(const SnapshotInputs &in) {
    ConfigSnapshot snapshot;
    snapshot.model = in.model;
    if (in.controllerCode)
        snapshot.controllerCode = *in.controllerCode;
    snapshot.deviceVersion = in.deviceVersion;
    snapshot.timestamp = in.timestamp;
    snapshot.tempScaling = in.tempScale;

    for (const CoilDef &coil : in.coils) {
        const auto state = in.coilStates.constFind(coil.addr);
        // A switch whose state is not known is left out; recording it as off would later show up
        // as a false difference.
        if (state == in.coilStates.constEnd())
            continue;
        ConfigEntry e;
        e.label = coil.code;
        e.parameter = coil.name;
        e.addr = coil.addr;
        e.raw = *state ? 1 : 0;
        e.value = coilStateText(coil.kind, *state);
        e.isCoil = true;
        e.writable = true;
        e.scale = ScaleRule::fixed10;
        e.words = 1;
        snapshot.entries.append(e);
    }

    for (const ParamDef &def : in.params) {
        const auto cached = in.paramValues.constFind(def.registerKey());
        // A value whose words did not decode, or decoded to an infinity, is no value to keep or
        // write back: it has no raw count.
        if (cached == in.paramValues.constEnd() || !std::isfinite(*cached))
            continue;
        const double value = *cached;
        ConfigEntry e;
        e.label = labelFor(def);
        e.code = def.code;
        e.parameter = def.name;
        e.addr = def.addr;
        e.raw = in.rawOf(def, value);
        e.value = in.valueText(def, value);
        const bool labelled = def.optionFor(value).has_value();
        e.unit = labelled ? QString() : unitLabel(in.unitOf(def));
        e.isCoil = false;
        e.writable = def.writable;
        e.scale = def.scale;
        e.words = def.words();
        snapshot.entries.append(e);
    }
    return snapshot;
}

// Entries are matched by label alone. A label that occurs twice in the file keeps its last entry
// in the lookup, because a later insert replaces the earlier one.
QList<ConfigDiff> compareSnapshots(const ConfigSnapshot &device, const ConfigSnapshot &file) {
    QHash<QString, ConfigEntry> fileByLabel;
    for (const ConfigEntry &e : file.entries)
        fileByLabel.insert(e.label, e);
    const bool differ = scalingsDiffer(device, file);

    QList<ConfigDiff> lines;
    QSet<QString> deviceLabels;
    for (const ConfigEntry &d : device.entries) {
        deviceLabels.insert(d.label);
        ConfigDiff line;
        line.label = d.label;
        line.parameter = d.parameter;
        line.addr = d.addr;
        line.isCoil = d.isCoil;
        line.writable = d.writable;
        line.words = d.words;
        line.deviceValue = d.value;
        line.deviceRaw = d.raw;
        const auto f = fileByLabel.constFind(d.label);
        line.code = d.code;
        line.unit = d.unit;
        if (f == fileByLabel.constEnd()) {
            // With no file entry, fileRaw and fileNumber stay empty, so the line counts as changed
            // but is not applicable.
            line.fileValue = QStringLiteral("—");
            line.changed = true;
        } else {
            if (line.code.isEmpty())
                line.code = f->code;
            if (line.unit.isEmpty())
                line.unit = f->unit;
            line.fileRaw = fileRawFor(*f, d.words, device, file);
            // Read through the file's own scaling where it has one, then the device's, and 0.1
            // when neither is known.
            line.fileNumber = f->engineeringValue(file.tempScaling.value_or(device.tempScaling.value_or(0.1)));
            // Under different scalings equal counts can mean different temperatures, so the values
            // are compared instead. The 0.001 margin absorbs floating-point rounding: 25.0 against
            // 25.0004 is no change, 25.0 against 25.1 is.
            if (differ)
                line.changed = std::abs(d.engineeringValue(*device.tempScaling) -
                                        f->engineeringValue(*file.tempScaling)) > 0.001;
            else
                line.changed = d.raw != f->raw;
            line.fileValue = f->value;
        }
        lines.append(line);
    }
    // Entries the device snapshot does not have. deviceRaw stays empty, which keeps applicable()
    // false although the line is marked changed.
    for (const ConfigEntry &f : file.entries) {
        if (deviceLabels.contains(f.label))
            continue;
        ConfigDiff line;
        line.label = f.label;
        line.code = f.code;
        line.parameter = f.parameter;
        line.unit = f.unit;
        line.addr = f.addr;
        line.isCoil = f.isCoil;
        line.writable = f.writable;
        line.words = f.words;
        line.fileRaw = fileRawFor(f, f.words, device, file);
        line.fileNumber = f.engineeringValue(file.tempScaling.value_or(device.tempScaling.value_or(0.1)));
        line.deviceValue = QStringLiteral("—");
        line.fileValue = f.value;
        line.changed = true;
        lines.append(line);
    }
    return lines;
}

ConfigService::ConfigService(ModbusService &service) : _service(service) {}

QCoro::Task<ConfigSnapshot> ConfigService::capture(Progress progress) {
    // Taken before the read, so the notice names the device the reading began with.
    const DeviceIdentity device = _service.identity();
    ConfigSnapshot snapshot = co_await _capture(std::move(progress));
    // Reached only after a complete read; when _capture() throws, no listener is told.
    Q_EMIT ConfigNotices::of(_service).captured(device, int(snapshot.entries.size()));
    co_return snapshot;
}

QCoro::Task<ConfigSnapshot> ConfigService::_capture(Progress progress) {
    if (_service.state() != LinkState::connected)
        throw ConfigFileError(QStringLiteral("Not connected to a controller"));
    // A capture that lost its link part-way holds a mix of read and missing values: it is not
    // handed out as if it were the device's configuration.
    const int generation = _service.linkGeneration();
    // The state alone would miss a link that dropped and came back between two reads, so the
    // generation noted at the start is compared as well.
    const auto dropped = [this, generation] {
        return generation != _service.linkGeneration() || _service.state() != LinkState::connected;
    };
    const ConfigFileError droppedError(QStringLiteral("The connection dropped while reading, so nothing was captured"));
    try {
        co_await _service.readAllParams(progress);
    } catch (const ModbusException &) {
        // A bus error that comes with a lost link is reported as a drop; with the link still up
        // the original error goes on to the caller.
        if (dropped())
            throw droppedError;
        throw;
    }
    const QString model = _service.dashboard().model;
    const QList<CoilDef> coils = coilsFor(model);
    // Switches are read one at a time, so a coil that fails to answer does not cost the others;
    // its error is swallowed and the loop goes on. The link is tested before each read to stop
    // early after a drop.
    for (const CoilDef &coil : coils) {
        if (dropped())
            throw droppedError;
        try {
            co_await _service.readCoils(coil.addr, 1);
        } catch (const ModbusException &) {
        }
    }
    // The loop tests only before a read, so a drop during the last one is caught here.
    if (dropped())
        throw droppedError;

    // There is no co_await from here to the end, so values, scaling and model are gathered without
    // the event loop running in between.
    SnapshotInputs in;
    in.coilStates = _service.coilStates();
    in.coils = coils;
    in.controllerCode = _service.controllerCode();
    in.deviceVersion = _service.softwareRevision() ? QString::number(*_service.softwareRevision()) : QStringLiteral("—");
    in.model = model;
    in.paramValues = _service.paramValues();
    in.tempScale = _service.dashboard().tempScale;
    in.params = _service.registry().paramsFor(model);
    in.timestamp = QDateTime::currentDateTime();
    in.rawOf = [this](const ParamDef &def, double value) { return _service.rawOf(def, value); };
    in.unitOf = [this](const ParamDef &def) { return _service.effective(def).unit; };
    in.valueText = [this](const ParamDef &def, double value) { return _service.fmtParam(def, value); };
    ConfigSnapshot snapshot = snapshotFrom(in);

    // Switches alone do not make a configuration: without a single register entry the capture
    // fails.
    const bool anyRegister = std::any_of(snapshot.entries.cbegin(), snapshot.entries.cend(),
                                         [](const ConfigEntry &e) { return !e.isCoil; });
    if (!anyRegister) {
        if (_service.state() == LinkState::connected)
            throw ConfigFileError(QStringLiteral(
                "No parameters could be read from the controller - check the connection and the slave ID, then try again"));
        throw ConfigFileError(QStringLiteral("The connection dropped while reading, so nothing was captured"));
    }
    co_return snapshot;
}

// The file name decides the format: .pdf in any letter case is parsed as a PDF, everything else as
// JSON. It uses no member, which lets readInBackground() run it off the calling thread.
ConfigSnapshot ConfigService::read(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ConfigFileError(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
    const QByteArray bytes = file.readAll();
    if (path.toLower().endsWith(QStringLiteral(".pdf")))
        return ConfigSnapshot::fromPdfBytes(bytes);
    return ConfigSnapshot::fromJsonBytes(bytes);
}

QCoro::Task<QList<ConfigDiff>> ConfigService::compare(ConfigSnapshot file, Progress progress) {
    // Cleared before the first wait, so a comparison that fails leaves no earlier device or
    // refusal behind for a later step to rely on.
    _comparedWith.reset();
    _applyRefusal.reset();
    const DeviceIdentity device = _service.identity();
    const ConfigSnapshot captured = co_await _capture(progress);
    if (!file.model.isEmpty() && file.model != captured.model)
        throw ConfigFileError(QStringLiteral("That file is from a ") + file.model +
                              QStringLiteral("; this controller is a ") + captured.model);
    // The read may have spanned a change of device; lines that mix two devices must not be
    // offered.
    if (_service.identity() != device)
        throw ConfigFileError(QStringLiteral("The connected device changed while it was being read, so nothing was compared"));
    QList<ConfigDiff> lines = compareSnapshots(captured, file);
    _plan(lines, file);
    _comparedWith = device;
    // The same model answers to several codes; a file of another one may still be compared.
    if (file.controllerCode && captured.controllerCode && *file.controllerCode != *captured.controllerCode)
        _applyRefusal = QStringLiteral("That file is from controller code %1; this %2 reports code %3, so it will not be applied")
                            .arg(*file.controllerCode)
                            .arg(_service.deviceNoun())
                            .arg(*captured.controllerCode);
    co_return lines;
}

// An override is used exactly as given; the KeldraConsole subfolder is added only to the standard
// locations. Creating a folder that already exists counts as success, so repeated exports are
// fine.
QString ConfigService::exportDirectory() const {
    QString base;
    if (_exportDirOverride) {
        base = *_exportDirOverride;
    } else {
        base = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (base.isEmpty())
            base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        base += QStringLiteral("/KeldraConsole");
    }
    if (!QDir().mkpath(base))
        throw FileWriteError(QStringLiteral("Cannot create the folder ") + base);
    return base;
}

SavedFile ConfigService::_deliver(const QString &name, const QByteArray &bytes) {
    return deliverInto(exportDirectory(), name, bytes);
}

namespace {

// Touches nothing but its arguments and the files it writes: it may run on the background thread.
QList<SavedFile> writeExport(const QString &folder, const ConfigSnapshot &snapshot, const QString &stemSuffix) {
    const QString stem = snapshot.fileStem() + stemSuffix;
    PdfSection switches{QStringLiteral("Switches"), {}};
    PdfSection parameters{QStringLiteral("Parameters"), {}};
    PdfSection processValues{QStringLiteral("Process Values"), {}};
    // Coils are tested first because snapshotFrom() marks them writable too, and they would
    // otherwise land under Parameters.
    for (const ConfigEntry &e : snapshot.entries) {
        const PdfRow row{e.code, e.parameter, e.label, QString::number(e.raw), e.value, e.unit};
        if (e.isCoil)
            switches.rows.append(row);
        else if (e.writable)
            parameters.rows.append(row);
        else
            processValues.rows.append(row);
    }
    QList<PdfSection> sections;
    for (const PdfSection &s : {switches, parameters, processValues}) {
        if (!s.rows.isEmpty())
            sections.append(s);
    }
    const QString codeText = snapshot.controllerCode ? QString::number(*snapshot.controllerCode) : snapshot.model;
    // Built before anything is written, so a report that cannot be made leaves no file behind.
    const QByteArray pdf = buildConfigPdf(codeText, snapshot.deviceVersion, snapshot.encodePayload(), snapshot.model,
                                          sections, snapshot.timestamp);
    QList<SavedFile> saved;
    saved.append(deliverInto(folder, stem + QStringLiteral(".pdf"), pdf));
    saved.append(deliverInto(folder, stem + QStringLiteral(".json"), snapshot.toPrettyJson()));
    return saved;
}

SavedFile writeComparison(const QString &folder, const ConfigSnapshot &file, const QList<ConfigDiff> &diffs,
                          const QDateTime &now) {
    // Only a carrier for the file name: the identity comes from the compared file, the time from
    // the report, and it has no entries.
    ConfigSnapshot named;
    named.model = file.model;
    named.controllerCode = file.controllerCode;
    named.deviceVersion = file.deviceVersion;
    named.timestamp = now;
    QList<CompareRow> rows;
    for (const ConfigDiff &d : diffs) {
        // Read-only lines are dropped, while unchanged writable ones stay in.
        if (d.writable)
            rows.append({d.code, d.parameter, d.label, d.deviceValue, d.fileValue, d.changed, d.unit});
    }
    const QString codeText = file.controllerCode ? QString::number(*file.controllerCode) : file.model;
    const QByteArray pdf = buildComparisonPdf(codeText, file.deviceVersion, file.model, rows, now);
    return deliverInto(folder, named.fileStem(true) + QStringLiteral(".pdf"), pdf);
}

} // namespace

QList<SavedFile> ConfigService::exportFiles(const ConfigSnapshot &snapshot, const QString &stemSuffix) {
    return writeExport(exportDirectory(), snapshot, stemSuffix);
}

// The work and its result are named locals, not temporaries of the co_await expression: g++ 12
// mishandles the lifetime of such temporaries in coroutines.
QCoro::Task<QList<SavedFile>> ConfigService::exportFilesInBackground(ConfigSnapshot snapshot, QString stemSuffix) {
    // The folder is resolved here, on the calling thread, because that reads a member; the work
    // then holds its own copies and does not touch this object.
    const QString folder = exportDirectory();
    std::function<QList<SavedFile>()> work = [folder, snapshot = std::move(snapshot), stemSuffix] {
        return writeExport(folder, snapshot, stemSuffix);
    };
    QList<SavedFile> saved = co_await runInBackground(std::move(work));
    co_return saved;
}

QCoro::Task<SavedFile> ConfigService::exportComparisonInBackground(ConfigSnapshot file, QList<ConfigDiff> diffs) {
    const QString folder = exportDirectory();
    // Taken once, so that the file name and the report are given the same time.
    const QDateTime now = QDateTime::currentDateTime();
    std::function<SavedFile()> work = [folder, file = std::move(file), diffs = std::move(diffs), now] {
        return writeComparison(folder, file, diffs, now);
    };
    SavedFile saved = co_await runInBackground(std::move(work));
    co_return saved;
}

QCoro::Task<ConfigSnapshot> ConfigService::readInBackground(QString path) {
    std::function<ConfigSnapshot()> work = [path] { return read(path); };
    ConfigSnapshot snapshot = co_await runInBackground(std::move(work));
    co_return snapshot;
}

SavedFile ConfigService::exportComparison(const ConfigSnapshot &file, const QList<ConfigDiff> &diffs) {
    return writeComparison(exportDirectory(), file, diffs, QDateTime::currentDateTime());
}

} // namespace keldra
