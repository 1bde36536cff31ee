// `keldra copy-channel`: copy one scanner channel's settings onto other channels.

#include "cli_command.h"
#include "cli_format.h"
#include "device_session.h"

#include "bus/modbus_service.h"
#include "config/channel_copy.h"

namespace keldra::cli {
namespace {

// Copies one channel's settings onto others through ModbusService and turns the resulting report
// into an exit status. runCopyChannel reads --from with toInt and --to with channelNumbers before
// device.run, so a mistyped number ends as a usage error with nothing sent. The numbers are then
// passed to copyChannelParameters as they were parsed.
std::optional<QList<int>> channelNumbers(const QString &text) {
    QList<int> out;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        // Blanks around a number are accepted and empty parts are skipped: "2, 3" and "2,,3" both
        // give 2 and 3. One bad part rejects the whole text, so "2,x" never leads to a copy onto
        // channel 2 alone.
        const int n = part.trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
        out.append(n);
    }
    return out;
}

int runCopyChannel(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    DeviceCommand device(command, registry, Access::mayWrite, ModelKey::asGiven, History::recorded);
    QCommandLineParser &parser = device.parser();
    const QCommandLineOption from(QStringLiteral("from"), QString(), QStringLiteral("N"));
    const QCommandLineOption to(QStringLiteral("to"), QString(), QStringLiteral("N,N"));
    parser.addOption(from);
    parser.addOption(to);
    if (const auto done = device.parse(args))
        return *done;
    bool ok = false;
    // A missing --from reads as an empty text, which toInt also refuses, so `source` is used only
    // when a real number was given.
    const int source = parser.value(from).toInt(&ok);
    if (!parser.isSet(from) || !ok)
        return device.usageError(QStringLiteral("--from needs a channel number"));
    // An empty text parses to an empty list and not to a failure, so the isSet test is what
    // catches a missing --to.
    const auto targets = channelNumbers(parser.value(to));
    if (!parser.isSet(to) || !targets)
        return device.usageError(QStringLiteral("--to needs channel numbers such as 2,3"));

    return device.run(Ready::polledOnce, [&](DeviceSession &session) -> QCoro::Task<int> {
        // `source` and `targets` are held by reference, which is sound because run() finishes the
        // task before this function returns.
        const ChannelCopyReport report = co_await session.service().copyChannelParameters(source, *targets);
        printOut(shown(report.summary()) + QLatin1Char('\n'));
        co_return report.ok() ? exitOk : exitFailed;
    });
}

} // namespace

// Built with Access::mayWrite like the handler, so that the help and the parser agree on the
// options.
Command copyChannelCommand(ControllerRegistry &registry) {
    return withRun({QStringLiteral("copy-channel"), QStringLiteral("copy one scanner channel's settings to others"),
                    QStringLiteral("Usage: keldra copy-channel --port PATH [connection options] --from N --to N,N\n"
                                   "                           --allow-writes\n"
                                   "\n"
                                   "Reads the settings of one scanner channel and writes them onto the channels\n"
                                   "named by --to. The process value and the clip status are readings and stay.\n"
                                   "Prints what was copied.\n"
                                   "\n") +
                        DeviceOptionSet::helpText(Access::mayWrite) +
                        QStringLiteral("\nOptions:\n"
                                       "  --from N          source channel (1-8)\n"
                                       "  --to N,N          target channels (1-8), comma-separated\n") +
                        noHistoryHelp() +
                        QStringLiteral("  -h, --help        show this help\n"
                                       "\n"
                                       "Exit status: 0 when every setting landed on every target, 1 otherwise.\n"),
                    nullptr},
                   [&registry](const Command &command, const QStringList &args) {
                       return runCopyChannel(command, registry, args);
                   });
}

} // namespace keldra::cli
