/*
 * Copies one scanner channel's settings to other channels and reports in sentences what landed.
 * scannerCopyParams chooses the settings, copyScannerChannel reads them all from the source and
 * then writes them target by target through two callbacks, and
 * ModbusService::copyChannelParameters supplies callbacks bound to the live link. Input type and
 * resolution must go first, because the values after them are read through both. A failed read
 * ends the copy before any write; a failed write is noted in the report, and the copy goes on
 * where it still makes sense.
 */
#include "config/channel_copy.h"

#include "catalogue/controller_registry.h"
#include "bus/modbus_rtu.h"
#include "bus/modbus_service.h"
#include "catalogue/scanner.h"

#include <algorithm>
#include <cmath>

namespace keldra {

namespace {

// Each block holds eight consecutive registers, one per channel, so a channel's register is block
// start + channel - 1: the input type of channel 3 is at 5 + 3 - 1 = 7.
constexpr int blockStarts[] = {5, 13, 21, 29, 37, 45, 53, 61, 69, 77, 85, 93, 101, 109, 117};
constexpr int inputTypeBlock = 5;
constexpr int resolutionBlock = 21;

// Short codes longer than three characters lose their channel digit in messages ("InP1" -> "InP");
// shorter ones ("rS1") keep it.
QString copyCode(const QString &code) {
    if (code.size() > 3) {
        const QChar last = code.back();
        if (last >= QLatin1Char('1') && last <= QLatin1Char('8'))
            return code.chopped(1);
    }
    return code;
}

// Rethrows the stored exception to recover its type and message. The pointer must not be null, so
// callers test it first.
QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ModbusException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

QString ChannelCopyFailure::label() const { return QStringLiteral("CH%1 ").arg(channel) + code; }

QString ChannelCopyFailure::text() const { return label() + QStringLiteral(": ") + message; }

// Counts settings times targets: 12 settings to 2 channels need 24 successful writes. Writes
// skipped after a stop leave the count short.
bool ChannelCopyReport::ok() const {
    return !readError && failures.isEmpty() && copied == parameterCount * int(targets.size());
}

// A target is complete when no failure names it. Check readError first: a failed read is logged
// against the source, which is no target, so each target would be listed here although nothing was
// written.
QList<int> ChannelCopyReport::completed() const {
    QList<int> out;
    for (int t : targets) {
        if (std::none_of(failures.cbegin(), failures.cend(), [t](const auto &f) { return f.channel == t; }))
            out.append(t);
    }
    return out;
}

QList<int> ChannelCopyReport::incomplete() const {
    QList<int> out;
    for (int t : targets) {
        if (std::any_of(failures.cbegin(), failures.cend(), [t](const auto &f) { return f.channel == t; }))
            out.append(t);
    }
    return out;
}

// Takes its own copy because it sorts: {3, 1, 2} becomes "channels 1, 2 and 3".
QString channelList(QList<int> channels) {
    std::sort(channels.begin(), channels.end());
    if (channels.isEmpty())
        return QStringLiteral("no channels");
    if (channels.size() == 1)
        return QStringLiteral("channel %1").arg(channels.first());
    QStringList head;
    for (qsizetype i = 0; i + 1 < channels.size(); ++i)
        head.append(QString::number(channels.at(i)));
    return QStringLiteral("channels ") + head.join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           QString::number(channels.last());
}

QString sentenceCase(const QString &text) {
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

// The order of the tests matters: a read error means nothing was sent, so it is answered before
// the target lists are used, and the last part handles only partial or failed copies.
QString ChannelCopyReport::summary() const {
    if (readError)
        return QStringLiteral("Nothing was copied. Channel %1 could not be read: ").arg(source) + *readError;
    if (ok())
        return QStringLiteral("Copied %1 parameters from channel %2 to ").arg(parameterCount).arg(source) +
               channelList(targets) + QStringLiteral(".");
    QString text;
    if (copied > 0) {
        text += QStringLiteral("Copied %1 of %2 parameters from channel %3. ")
                    .arg(copied)
                    .arg(parameterCount * int(targets.size()))
                    .arg(source);
        if (!completed().isEmpty())
            text += sentenceCase(channelList(completed())) + QStringLiteral(" took a complete copy. ");
    } else {
        text += QStringLiteral("Nothing was copied. ");
    }
    if (!incomplete().isEmpty())
        text += sentenceCase(channelList(incomplete())) + QStringLiteral(" now hold a mixture of old and new values. ");
    if (!stopped.isEmpty())
        text += sentenceCase(channelList(stopped)) +
                QStringLiteral(" stopped at the input type or the resolution, so the values after it were not sent: "
                               "they would have been read through the wrong one. ");
    if (!failures.isEmpty()) {
        QStringList labels;
        // At most six labels are spelled out; with eight failures the text ends in "and 2 more".
        // Only the first failure's message is quoted.
        for (qsizetype i = 0; i < std::min<qsizetype>(6, failures.size()); ++i)
            labels.append(failures.at(i).label());
        text += QStringLiteral("Failed: ") + labels.join(QStringLiteral(", "));
        if (failures.size() > 6)
            text += QStringLiteral(" and %1 more").arg(failures.size() - 6);
        text += QStringLiteral(" (") + failures.first().message + QStringLiteral("). ");
    }
    text += QStringLiteral("Copy again to finish.");
    return text;
}

// Looks up each block's register for this channel and drops those the registry does not know or
// that cannot be written, so the number of settings depends on the model. The offset returned is
// the block start, not the register, which lets the caller add any channel to it.
QList<ScannerCopyParam> scannerCopyParams(const ControllerRegistry &registry, int channel, const QString &model) {
    QList<ScannerCopyParam> first, rest;
    for (int start : blockStarts) {
        if (start == 13 || start == 69)
            continue; // readings, not settings
        const auto def = registry.param(model, start + channel - 1);
        if (!def || !def->writable)
            continue;
        const ScannerCopyParam param{start, copyCode(def->code)};
        if (start == inputTypeBlock || start == resolutionBlock)
            first.append(param);
        else
            rest.append(param);
    }
    // Puts input type (5) ahead of resolution (21) whatever order blockStarts is in.
    std::sort(first.begin(), first.end(), [](const auto &a, const auto &b) { return a.offset < b.offset; });
    return first + rest;
}

// The callbacks, model and targets are taken by value so that they live in the coroutine's frame
// across each suspension; a callback that is itself a coroutine needs its captures alive until it
// finishes. The registry is a reference, but is used only before the first co_await.
QCoro::Task<ChannelCopyReport> copyScannerChannel(const ControllerRegistry &registry, int source, QString model,
                                                  RegisterRead read, QList<int> targets, RegisterWrite write) {
    // Thrown inside the coroutine, so the caller meets the refusal when it awaits the task.
    const auto refuse = [](const QString &message) { throw ModbusException(message, ModbusFault::transport); };
    if (source < 1 || source > 8)
        refuse(QStringLiteral("Channel %1 is not a channel on this scanner").arg(source));
    if (targets.isEmpty())
        refuse(QStringLiteral("Choose at least one channel to copy to"));
    for (int target : targets) {
        if (target < 1 || target > 8)
            refuse(QStringLiteral("Channel %1 is not a channel on this scanner").arg(target));
        if (target == source)
            refuse(QStringLiteral("Channel %1 cannot be copied onto itself").arg(source));
    }

    const QList<ScannerCopyParam> params = scannerCopyParams(registry, source, model);
    std::sort(targets.begin(), targets.end());
    ChannelCopyReport report;
    report.source = source;
    report.targets = targets;
    report.parameterCount = int(params.size());

    // Every setting is read before anything is written.
    QList<int> words;
    for (const ScannerCopyParam &param : params) {
        std::exception_ptr failure;
        try {
            // One word is appended per setting or the copy ends, so words and params share their
            // indexes; the write loop relies on that.
            words.append(co_await read(param.offset + source - 1));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const QString message = errorText(failure);
            report.failures.append({source, param.code, message});
            report.readError = param.code + QStringLiteral(" — ") + message;
            co_return report;
        }
    }

    for (int target : targets) {
        for (qsizetype i = 0; i < params.size(); ++i) {
            const ScannerCopyParam &param = params.at(i);
            std::exception_ptr failure;
            try {
                // The count rises only after the write returns without throwing. A callback that
                // returns without sending anything counts as copied too.
                co_await write(param.offset + source - 1, param.offset + target - 1, words.at(i));
                ++report.copied;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure)
                continue;
            report.failures.append({target, param.code, errorText(failure)});
            // What follows is read through the input type and the resolution: stop this target.
            if (param.offset == inputTypeBlock || param.offset == resolutionBlock) {
                report.stopped.append(target);
                // Leaves only the inner loop, so the next target is still tried. The skipped
                // settings get no failure entries of their own; the stopped list accounts for
                // them.
                break;
            }
        }
    }
    co_return report;
}

// Refuses what cannot work before touching the link, then runs copyScannerChannel with callbacks
// that use this service's cache and verified write.
QCoro::Task<ChannelCopyReport> ModbusService::copyChannelParameters(int source, QList<int> targets) {
    if (!_dashboard.isScanner())
        throw ModbusException(_dashboard.model + QStringLiteral(" has no channels to copy between"),
                              ModbusFault::transport);
    if (_readOnly)
        throw ModbusException(readOnlyMessage(), ModbusFault::transport);
    if (_state != LinkState::connected)
        throw ModbusException(QStringLiteral("Not connected"), ModbusFault::transport);

    // After a lost link the copy asks nothing more: every later step fails at once.
    const int generation = _linkGeneration;
    const auto stopIfGone = [this, generation] {
        if (_linkGone(generation))
            throw ModbusException(QStringLiteral("Disconnected"), ModbusFault::transport);
    };
    // The source's settings are recorded as they are read: its channel's input type and resolution
    // give its other values their units.
    const RegisterRead read = [this, stopIfGone](int addr) -> QCoro::Task<int> {
        stopIfGone();
        const int word = co_await readRegister(addr);
        // The write callback takes its value from cachedValue, so the word has to be recorded here
        // first.
        if (const auto def = _registry.param(_dashboard.model, addr))
            _record(*def, word);
        co_return word;
    };
    // Each setting is copied as the value it stands for on the source, through the one checked and
    // verified write, in the target channel's units (its input type and resolution are copied first).
    const DeviceIdentity target = identity();
    // The raw word, the unnamed third argument, is ignored: the same count may stand for another
    // value on a channel with other units. The identity was taken once, so each write names the
    // device the copy began with.
    const RegisterWrite write = [this, stopIfGone, target](int sourceAddr, int targetAddr, int) -> QCoro::Task<void> {
        stopIfGone();
        const auto from = _registry.param(_dashboard.model, sourceAddr);
        const auto to = _registry.param(_dashboard.model, targetAddr);
        if (!from || !to)
            throw ModbusException(QStringLiteral("No setting at register %1").arg(targetAddr + 40001), ModbusFault::transport);
        const auto value = cachedValue(*from);
        if (!value || !std::isfinite(*value))
            throw ModbusException(QStringLiteral("The source's value could not be read"), ModbusFault::transport);
        // Worked out for each write rather than up front, because the target's input type may have
        // been changed by an earlier step of this same copy.
        const ParamDef e = effective(*to);
        // An RTD or a thermocouple takes its resolution from the input type: the register is not
        // written for such a type, on the source as on the target.
        if (!e.writable && scannerParamCode(e.code) && scannerParamCode(e.code)->second == QStringLiteral("rS") &&
            !effective(*from).writable)
            co_return;
        const WriteResult result = co_await writeParam(target, *to, *value);
        // An unverified write becomes an exception so that it lands in the failures, and stops the
        // target if it was the input type or the resolution.
        if (!result.verified())
            throw ModbusException(unverifiedMessage(e, result), ModbusFault::transport);
    };
    std::optional<ChannelCopyReport> report;
    std::exception_ptr failure;
    try {
        report = co_await copyScannerChannel(_registry, source, _dashboard.model, read, targets, write);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after a failure as well, since source values may already have been recorded by then;
    // the exception is passed on afterwards.
    _notify();
    if (failure)
        std::rethrow_exception(failure);
    co_return *report;
}

} // namespace keldra
