/*
 * Builds CSV rows from the service's current dashboard and puts them durably in one file. prepare
 * checks the path and opens only a file that is there already; otherwise the first row to be
 * written opens it through _open. Cycles and events pass through _write, a caller's own rows
 * through writeRows, and both fix the columns once, fit rows to that width and end in _writeLines,
 * which escapes, writes, flushes and syncs. header and row choose their columns by the same model
 * tests in the same order, so a change to one needs the matching change in the other.
 */
#include "csv_log.h"

#include "base/disk_sync.h"

#include "bus/dashboard_alarms.h"
#include "bus/modbus_service.h"
#include "catalogue/meter.h"
#include "catalogue/scanner.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <memory>

#include <sys/stat.h>

namespace keldra::cli {

namespace {

// A missing, infinite or NaN value becomes an empty cell.
QString number(std::optional<double> value, int decimals) {
    if (!value || !std::isfinite(*value))
        return {};
    const double factor = std::pow(10.0, decimals);
    const double rounded = std::round(*value * factor) / factor;
    // Rounding first and then testing for zero drops the minus sign of tiny values: -0.04 with one
    // decimal rounds to -0 and is printed as 0.0, not -0.0.
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', decimals);
}

// Used by both header and row, which must agree on the family. In it a TiQ 260 row has 10 cells
// and a VM 140 row 9, the difference being probe 4.
bool probeFamily(const QString &model) { return model == u"TiQ 260" || model == u"VM 140"; }

// A temperature with the controller's resolution, or its probe state word.
QString temperature(const ModbusService &service, std::optional<double> value, const std::optional<QString> &status) {
    // The state word stands in only for a missing value; with neither, the cell is empty.
    if (!value && status)
        return *status;
    return number(value, service.dashboard().tempScale == 1.0 ? 0 : 1);
}

QString nowText() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }

} // namespace

std::optional<CsvLog> CsvLog::prepare(const QString &path, CsvMode mode, QString &error) {
    const QFileInfo info(path);
    // exists() follows links and is false for one whose target is gone, so isSymLink() is asked
    // too: such a name is taken as well.
    const bool exists = info.exists() || info.isSymLink();
    if (mode == CsvMode::newFile && exists) {
        error = path + QStringLiteral(" exists already; give another name, or --append to add to it");
        return std::nullopt;
    }
    if (info.isDir()) {
        error = QStringLiteral("Cannot write ") + path + QStringLiteral(": it is a folder");
        return std::nullopt;
    }
    // Only the containing folder must exist; no folder is created.
    if (!exists && !info.absoluteDir().exists()) {
        error = QStringLiteral("Cannot write ") + path + QStringLiteral(": the folder ") + info.absolutePath() +
                QStringLiteral(" does not exist");
        return std::nullopt;
    }
    CsvLog log(path, mode, exists);
    // A file that is there already is opened now, so that one it refuses is said before connecting.
    if (exists && !log._open(error))
        return std::nullopt;
    return log;
}

// Sets _file last and only on success, so a null _file means not open yet and a later row tries
// again.
bool CsvLog::_open(QString &error) {
    auto file = std::make_unique<QFile>(_path);
    // A device or a pipe has no end to append at (and Qt would warn that it cannot seek there).
    const bool sequential = _existed && !QFileInfo(_path).isFile();
    // NewOnly makes the open fail if the name was taken after prepare looked, so a file made in
    // between is not overwritten. Plain WriteOnly would truncate a regular file, hence Append for
    // those.
    const QIODevice::OpenMode how = _mode == CsvMode::newFile ? QIODevice::WriteOnly | QIODevice::NewOnly
                                    : sequential              ? QIODevice::WriteOnly
                                                              : QIODevice::WriteOnly | QIODevice::Append;
    if (!file->open(how)) {
        error = QStringLiteral("Cannot write ") + _path + QStringLiteral(": ") + file->errorString();
        return false;
    }
    struct stat info {};
    // If fstat itself fails the file counts as regular, so syncing is attempted rather than
    // silently left out.
    _regularFile = ::fstat(file->handle(), &info) != 0 || S_ISREG(info.st_mode);
    _needsHeader = file->size() == 0;
    _syncFolder = !_existed;
    _file = std::move(file);
    return true;
}

QString CsvLog::field(const QString &text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer ones are added, or the outer ones would be doubled
    // too: 5" pipe, cold becomes "5"" pipe, cold".
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QStringList CsvLog::header(const ModbusService &service) {
    const DashboardData &d = service.dashboard();
    QStringList columns{QStringLiteral("time"), QStringLiteral("status")};
    if (d.isScanner()) {
        for (int channel = 1; channel <= scannerChannelCount; ++channel)
            columns << QStringLiteral("ch%1").arg(channel);
        columns << QStringLiteral("unit ch1-8");
    } else if (d.isMeter()) {
        // These 13 names match, in order, the 13 value() calls of the meter branch in row.
        columns << QStringLiteral("V1N") << QStringLiteral("V2N") << QStringLiteral("V3N") << QStringLiteral("I1")
                << QStringLiteral("I2") << QStringLiteral("I3") << QStringLiteral("kW") << QStringLiteral("kVAr")
                << QStringLiteral("kVA") << QStringLiteral("PF") << QStringLiteral("Hz") << QStringLiteral("kWh")
                << QStringLiteral("run hour");
    } else if (probeFamily(d.model)) {
        columns << QStringLiteral("control") << QStringLiteral("probe 1") << QStringLiteral("probe 2")
                << QStringLiteral("probe 3");
        if (d.model == u"TiQ 260")
            columns << QStringLiteral("probe 4");
        columns << QStringLiteral("set point") << QStringLiteral("relays");
    } else {
        columns << QStringLiteral("room") << QStringLiteral("coil") << QStringLiteral("set point")
                << QStringLiteral("relays");
    }
    columns << QStringLiteral("alarms");
    return columns;
}

QStringList CsvLog::row(const ModbusService &service) {
    const DashboardData &d = service.dashboard();
    // A cycle without an answer leaves the values empty: its status says why.
    const bool answered = CsvLog::answered(service);
    // The time is that of building the row, not one reported by the device.
    QStringList fields{nowText(), service.status()};
    // Adds an empty cell instead of skipping it, so later cells keep their columns when there was
    // no answer.
    const auto value = [&](const QString &text) { fields << (answered ? text : QString()); };
    if (d.isScanner()) {
        QStringList units;
        for (const ScannerChannel &channel : d.channels) {
            value(channel.value() ? channel.reading() : QString());
            units << channel.unit();
        }
        // One cell serves all channels: units °C, °C and % give "°C %". Trimming removes the space
        // an empty unit would leave at either end.
        units.removeDuplicates();
        value(units.join(QLatin1Char(' ')).trimmed());
    } else if (d.isMeter()) {
        const MeterReadings &m = d.meter;
        for (const auto &reading : {m.v1n(), m.v2n(), m.v3n(), m.i1(), m.i2(), m.i3(), m.totalKw(), m.totalKvar(),
                                    m.totalKva()})
            value(number(reading, 2));
        value(number(m.avgPf(), 3));
        value(number(m.frequency(), 2));
        value(number(m.totalKwh(), 0));
        value(number(m.runHour(), 1));
    } else {
        if (probeFamily(d.model)) {
            // The column headed "control" is filled from roomTemp, which the other controllers
            // show as "room".
            value(temperature(service, d.roomTemp, d.roomStatus));
            value(temperature(service, d.probe1Temp, d.probe1Status));
            value(temperature(service, d.probe2Temp, d.probe2Status));
            value(temperature(service, d.probe3Temp, d.probe3Status));
            if (d.model == u"TiQ 260")
                value(temperature(service, d.probe4Temp, d.probe4Status));
        } else {
            value(temperature(service, d.roomTemp, std::nullopt));
            value(temperature(service, d.coilTemp, std::nullopt));
        }
        value(temperature(service, d.setpoint, std::nullopt));
        // Padded to at least four hex digits: 26 gives 0x001A. Upper case applies to the digits
        // only, not to the x.
        value(QStringLiteral("0x") + QString::number(d.relayBits, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    // Joined with semicolons, so that several codes do not force the cell into quotes.
    value(activeAlarmCodes(d).join(QLatin1Char(';')));
    return fields;
}

bool CsvLog::answered(const ModbusService &service) {
    return service.dashboard().lastUpdate.has_value() && service.state() == LinkState::connected;
}

bool CsvLog::writeCycle(const ModbusService &service, QString &error) {
    // Nothing to keep yet: no file is made for a device that has not answered.
    if (!_file && !_existed && !answered(service))
        return true;
    return _write(service, row(service), error);
}

bool CsvLog::writeEvent(const ModbusService &service, const QString &text, QString &error) {
    if (!_file && !_existed)
        return true;
    return _write(service, {nowText(), text}, error);
}

// Has no test for an answer: the first call opens the file even if rows is empty. The header of
// that call sets the width for good; a different one passed later is ignored.
bool CsvLog::writeRows(const QStringList &header, const QList<QStringList> &rows, QString &error) {
    if (!_file && !_open(error))
        return false;
    QList<QStringList> lines;
    if (!_columns) {
        _columns = header;
        if (_needsHeader)
            lines.append(header);
    }
    for (QStringList fields : rows) {
        while (fields.size() < _columns->size())
            fields << QString();
        lines.append(fields.mid(0, _columns->size()));
    }
    return _writeLines(lines, error);
}

bool CsvLog::_write(const ModbusService &service, QStringList fields, QString &error) {
    if (!_file && !_open(error))
        return false;
    QList<QStringList> lines;
    // Whichever row comes first, cycle or event, fixes the columns from the dashboard at that
    // moment. When the file has content already, they serve only as the width and no header is
    // added.
    if (!_columns) {
        _columns = header(service);
        if (_needsHeader)
            lines.append(*_columns);
    }
    // The model cannot change within a run; should it, the row keeps the first header's width.
    while (fields.size() < _columns->size())
        fields << QString();
    // Padding also completes events: their 2 cells get 5 empty ones in a 7-column log. Longer rows
    // are cut.
    lines.append(fields.mid(0, _columns->size()));
    return _writeLines(lines, error);
}

bool CsvLog::_writeLines(const QList<QStringList> &rows, QString &error) {
    // All rows are gathered into one buffer, so a header and its first row share one write and one
    // sync.
    QByteArray bytes;
    for (const QStringList &fields : rows) {
        QStringList escaped;
        for (const QString &f : fields)
            escaped << field(f);
        bytes += escaped.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    // write() may leave bytes in QFile's own buffer; without the flush the sync below would not
    // cover them.
    if (_file->write(bytes) != bytes.size() || !_file->flush()) {
        error = QStringLiteral("Cannot write ") + _path + QStringLiteral(": ") + _file->errorString();
        return false;
    }
    // On the disk, not only in the system's cache: a pulled plug keeps every finished row. A
    // failed sync (a full disk found only now, a stick pulled) means rows are lost: say so.
    if (_regularFile) {
        if (const auto reason = syncFileData(_file->handle())) {
            error = QStringLiteral("Cannot save ") + _path + QStringLiteral(" on the disk: ") + *reason;
            return false;
        }
    }
    if (_syncFolder) {
        // A file made by this run: its name in the folder must survive too.
        const QString folder = QFileInfo(_path).absolutePath();
        if (const auto reason = syncFolder(folder)) {
            error = QStringLiteral("Cannot save ") + _path + QStringLiteral(" on the disk: ") + *reason;
            return false;
        }
        // Cleared only after success, so a folder sync that failed is tried again with the next
        // rows.
        _syncFolder = false;
    }
    return true;
}

} // namespace keldra::cli
