// What a compared file would write, line by line, and the writing of it: a file is outside input
// like a typed value, so every line is read through the file's own scaling, checked as the edit
// dialog checks an entry and written through the device's one verified write.
#include "config/config_service.h"
#include "config/config_notices.h"

#include "catalogue/controller_registry.h"
#include "catalogue/scanner.h"

#include "base/number_text.h"

#include <QLocale>

#include <cmath>

namespace keldra {

namespace {

// The file's text of a value agrees with what its raw count stands for: the same option label,
// status word or number at the precision the text shows.
bool textAgrees(const QString &text, double value, const ParamDef &def, double step) {
    // Tries option labels, then status words, then numbers. The first label that matches the text
    // settles the answer, even when its key differs from the value.
    const QString t = text.trimmed();
    for (const auto &[key, label] : def.options) {
        if (label.trimmed() == t)
            return std::llround(value) == key;
    }
    // Dividing by the step turns the value back into the count that statusWord expects.
    if (const auto word = statusWord(std::llround(value / step)); word && *word == t)
        return true;
    bool ok = false;
    const double number = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(number))
        return false;
    const qsizetype point = t.indexOf(QLatin1Char('.'));
    const int decimals = point < 0 ? 0 : int(t.size() - point - 1);
    // Allows half a unit of the last digit shown: "12.3" has one decimal and a tolerance of 0.05,
    // so 12.34 agrees and 12.4 does not. The 1e-9 absorbs floating-point error at the edge.
    return std::abs(number - value) <= 0.5 * std::pow(10.0, -decimals) + 1e-9;
}

double stepOf(ScaleRule scale, double tempScaling) {
    switch (scale) {
    case ScaleRule::fixed01: return 0.1;
    case ScaleRule::fixed10: return 1.0;
    case ScaleRule::temp: break;
    }
    return tempScaling;
}

// A count times its step, as the decimal the count stands for: 41 × 0.1 in binary is 4.1000000000000005,
// 41 / 10 is the double nearest 4.1, so the value shows and compares as the file wrote it.
double countTimes(qint64 count, double step) {
    if (step > 0.0 && step < 1.0) {
        const double per = std::round(1.0 / step);
        if (std::abs(per * step - 1.0) < 1e-12)
            return double(count) / per;
    }
    return double(count) * step;
}

// Coils are skipped because a coil and a register may share an address. The result points into the
// snapshot and is valid only while its entries are unchanged.
const ConfigEntry *entryAt(const ConfigSnapshot &file, int addr) {
    for (const ConfigEntry &e : file.entries) {
        if (!e.isCoil && e.addr == addr && !e.label.startsWith(QStringLiteral("in")))
            return &e;
    }
    return nullptr;
}

// The scanner's channels as the file knew them: their input types and resolutions give the
// file's channel values their units.
QList<ScannerChannel> fileChannels(const ConfigSnapshot &file, const QList<ScannerChannel> &device) {
    // Starts from the device's channels, so a channel whose type or resolution is absent from the
    // file keeps the device's. For channel 3 the registers are 5 + 2 = 7 and 21 + 2 = 23.
    QList<ScannerChannel> channels = device;
    for (ScannerChannel &channel : channels) {
        if (const ConfigEntry *type = entryAt(file, 5 + channel.number - 1))
            channel.inputType = int(type->raw);
        if (const ConfigEntry *resolution = entryAt(file, 21 + channel.number - 1))
            channel.resolution = int(resolution->raw);
    }
    return channels;
}

QString commandRefusal() {
    return QStringLiteral("A command, not a setting: shown for information, never written from a file");
}

// A mute, a reset or a request by the device's own definitions, whatever the line says of itself:
// apply may be handed lines that no comparison made.
bool isCommandLine(const ControllerRegistry &registry, const QString &model, const ConfigDiff &line) {
    if (line.isCoil) {
        const QList<CoilDef> coils = coilsFor(model);
        const auto coil =
            std::find_if(coils.cbegin(), coils.cend(), [&](const CoilDef &c) { return c.addr == line.addr; });
        return coil != coils.cend() && coil->kind != CoilKind::state;
    }
    const auto def = registry.param(model, line.addr);
    return def && registry.isCommand(model, *def);
}

// Registers that apply() leaves alone, since changing one could cut the link that the remaining
// lines are written over. Models other than the scanners and the meter have none here.
bool isLinkSetting(const QString &model, const ConfigDiff &line) {
    if (line.isCoil)
        return false;
    if (isScannerModel(model))
        return line.addr == 1 || line.addr == 3 || line.addr == 4;
    return model == meterModel && line.addr >= 13 && line.addr <= 15;
}

} // namespace

QStringList ApplyReport::failedLabels() const {
    QStringList labels;
    for (const ApplyIssue &issue : failed)
        labels.append(issue.label);
    return labels;
}

QString ApplyReport::summary() const {
    QStringList parts{QStringLiteral("Wrote %1 of %2").arg(written.size()).arg(asked)};
    if (!failed.isEmpty())
        parts.append(QStringLiteral("failed: ") + failedLabels().join(QStringLiteral(", ")));
    for (const auto &[issues, name] : {std::pair{&notHeld, QStringLiteral("not held: ")},
                                         std::pair{&unconfirmed, QStringLiteral("not confirmed: ")}}) {
        if (issues->isEmpty())
            continue;
        QStringList labels;
        for (const ApplyIssue &issue : *issues)
            labels.append(issue.label);
        parts.append(name + labels.join(QStringLiteral(", ")));
    }
    if (!leftAlone.isEmpty())
        parts.append(QStringLiteral("left alone so the link is not lost: ") + leftAlone.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral(" · "));
}

void ConfigService::_plan(QList<ConfigDiff> &lines, const ConfigSnapshot &file) const {
    QHash<QString, const ConfigEntry *> fileByLabel;
    for (const ConfigEntry &e : file.entries)
        fileByLabel.insert(e.label, &e);
    const DashboardData &d = _service.dashboard();
    const ControllerRegistry &registry = _service.registry();
    const QList<CoilDef> coils = coilsFor(d.model);
    const QList<ScannerChannel> channels = d.isScanner() ? fileChannels(file, d.channels) : QList<ScannerChannel>{};
    const double fileScaling = file.tempScaling.value_or(d.tempScale);

    for (ConfigDiff &line : lines) {
        const ConfigEntry *f = fileByLabel.value(line.label);
        // A line of the device alone has nothing to write; one of the file alone no register to go to.
        if (!f || !line.deviceRaw)
            continue;

        if (line.isCoil) {
            const auto coil = std::find_if(coils.cbegin(), coils.cend(), [&](const CoilDef &c) { return c.addr == line.addr; });
            line.fileNumber.reset();
            if (coil == coils.cend()) {
                line.refusal = QStringLiteral("This ") + _service.deviceNoun() + QStringLiteral(" has no such switch");
                continue;
            }
            if (coil->kind != CoilKind::state) {
                line.command = true;
                line.refusal = commandRefusal();
                continue;
            }
            if (f->raw != 0 && f->raw != 1) {
                line.refusal = QStringLiteral("The file's raw count %1 is not a switch state").arg(f->raw);
                continue;
            }
            const bool on = f->raw == 1;
            line.fileNumber = on ? 1.0 : 0.0;
            line.fileValue = coilStateText(coil->kind, on);
            if (!f->value.isEmpty() && f->value.trimmed() != line.fileValue)
                line.refusal = QStringLiteral("The file says ") + f->value + QStringLiteral(" but its raw count %1 stands for ").arg(f->raw) +
                               line.fileValue;
            continue;
        }

        // Process values are shown, never written.
        if (!line.writable)
            continue;
        const auto def = line.label.startsWith(QStringLiteral("in")) ? std::nullopt : registry.param(d.model, line.addr);
        line.fileNumber.reset();
        if (!def) {
            line.refusal = QStringLiteral("This ") + _service.deviceNoun() + QStringLiteral(" has no such parameter");
            continue;
        }
        const ParamDef e = _service.effective(*def);
        if (registry.isCommand(d.model, *def)) {
            line.command = true;
            line.refusal = commandRefusal();
            continue;
        }

        // The value the file's raw count stands for, read as the file's own device read it.
        std::optional<double> value;
        if (file.foreign) {
            value = _service.valueOfRaw(*def, f->raw);
        } else if (f->words == 1) {
            if (f->raw >= -32768 && f->raw <= 65535) {
                const double step = stepOf(f->scale, fileScaling);
                double v = countTimes(f->raw > 32767 ? f->raw - 65536 : f->raw, step);
                if (!d.isScanner() && !d.isMeter() && f->scale == ScaleRule::temp && def->encoding == RegEncoding::u16 &&
                    step == 1.0)
                    if (readsAsTenths(def->effective(_service.gateValueFor(*def)), v, d.model))
                        v /= 10.0;
                if (const auto channel = d.isScanner() ? scannerParamCode(def->code) : std::nullopt)
                    v /= scannerValueDivisor(channel->second, channels.at(channel->first - 1).effectiveResolution());
                value = v;
            }
        } else if (def->encoding == RegEncoding::floatInverse) {
            // The raw count of a float is rounded; its text keeps the decimals when it agrees.
            bool ok = false;
            const double text = QLocale::c().toDouble(f->value.trimmed(), &ok);
            value = ok && std::isfinite(text) && std::abs(text - double(f->raw)) <= 0.5 ? text : double(f->raw);
        } else {
            value = double(f->raw);
        }
        if (!value || !std::isfinite(*value)) {
            line.refusal = QStringLiteral("The file's raw count %1 does not fit this register").arg(f->raw);
            continue;
        }

        line.fileNumber = value;
        line.fileValue = _service.fmtParam(e, value);
        // At the device's resolution the value would show rounded; a refused one is shown as it is.
        bool numeric = false;
        const double shown = QLocale::c().toDouble(line.fileValue, &numeric);
        if (numeric && std::abs(shown - *value) > 1e-9)
            line.fileValue = plainNumberText(*value);
        line.fileRaw = e.encoding == RegEncoding::u16 ? _service.rawOf(e, *value) : std::llround(*value);
        const std::optional<double> held = _service.cachedValue(*def);
        const double tolerance = 0.5 * std::pow(10.0, -_service.decimalsFor(e)) - 1e-9;
        // A one-word value differs when the numbers do, not only when their counts at the device's
        // resolution do: a file's 4.1 against a whole-degree device's 4 is a difference the device
        // cannot take (refused below), not a match. A float is kept in the device's own rounding.
        line.changed = !held || !std::isfinite(*held) ||
                       std::abs(*held - *value) > (e.encoding == RegEncoding::u16 ? 1e-6 : tolerance);

        if (!file.foreign && !f->value.isEmpty() &&
            !textAgrees(f->value, *value, e, stepOf(f->scale, fileScaling))) {
            line.refusal = QStringLiteral("The file says ") + f->value +
                           QStringLiteral(" but its raw count %1 stands for ").arg(f->raw) + _service.valueWithUnit(e, value);
            continue;
        }
        if (const auto refusal = _service.checkWrite(e, *value); refusal && line.changed)
            line.refusal = *refusal;
    }
}

QCoro::Task<ApplyReport> ConfigService::apply(QList<ConfigDiff> diffs) {
    _leftAlone.clear();
    if (!_comparedWith)
        throw ConfigFileError(QStringLiteral("Compare the file with the controller before writing it"));
    if (_applyRefusal)
        throw ConfigFileError(*_applyRefusal);
    const DeviceIdentity target = *_comparedWith;
    if (target != _service.identity())
        throw ConfigFileError(
            QStringLiteral("The connected device has changed since the comparison, so nothing was written - compare again"));

    ApplyReport report;
    report.asked = int(diffs.size());
    for (const ConfigDiff &line : diffs) {
        if (!line.applicable()) {
            report.failed.append({line.label, line.refusal.isEmpty() ? QStringLiteral("nothing to write") : line.refusal});
            continue;
        }
        if (isCommandLine(_service.registry(), target.model, line)) {
            report.failed.append({line.label, commandRefusal()});
            continue;
        }
        // After a lost link or a change of device nothing more is sent: the rest is not written.
        if (target != _service.identity() || !_service.hasLink()) {
            report.failed.append({line.label, QStringLiteral("Disconnected")});
            continue;
        }
        if (isLinkSetting(target.model, line)) {
            report.leftAlone.append(line.code.isEmpty() ? line.label : line.code);
            continue;
        }
        try {
            if (line.isCoil) {
                const CoilResult result = co_await _service.writeCoil(target, line.addr, *line.fileNumber >= 0.5);
                if (result.verified()) {
                    report.written.append(line.label);
                } else {
                    CoilDef coil;
                    for (const CoilDef &c : coilsFor(target.model)) {
                        if (c.addr == line.addr)
                            coil = c;
                    }
                    (result.check == WriteCheck::differs ? report.notHeld : report.unconfirmed)
                        .append({line.label, _service.unverifiedMessage(coil, result)});
                }
            } else {
                const auto def = _service.registry().param(target.model, line.addr);
                if (!def)
                    throw ModbusException(QStringLiteral("This device has no such parameter"), ModbusFault::transport);
                const WriteResult result = co_await _service.writeParam(target, *def, *line.fileNumber);
                if (result.verified())
                    report.written.append(line.label);
                else
                    (result.check == WriteCheck::differs ? report.notHeld : report.unconfirmed)
                        .append({line.label, _service.unverifiedMessage(_service.effective(*def), result)});
            }
        } catch (const ModbusException &e) {
            report.failed.append({line.label, e.message()});
        } catch (const std::exception &e) {
            report.failed.append({line.label, QString::fromUtf8(e.what())});
        }
    }
    _leftAlone = report.leftAlone;
    Q_EMIT ConfigNotices::of(_service).applied(target, report);
    co_return report;
}

} // namespace keldra
