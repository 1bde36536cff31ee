// `keldra serve --config FILE` runs the gateway; `keldra serve --check FILE` checks its
// configuration as the gateway reads it at start, every refusal with its line.

#include "cli_command.h"
#include "cli_format.h"

#include "serve_gateway.h"

#include "gateway_config.h"
#include "write_policy.h"

namespace keldra::cli {
namespace {

// Reads and checks a gateway configuration, then either runs the gateway with it or prints what it
// would do. Both modes take the same path up to the point where the configuration is known to have
// no issues, which keeps the check and the start in agreement. Issues from the reading and from
// the files it names are gathered first and printed together on standard error, one per line. Only
// the check goes on to work out the write policy here and to print the summary.
int runServe(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    QCommandLineParser parser;
    const QCommandLineOption check(QStringLiteral("check"), QStringLiteral("check a configuration file"),
                                   QStringLiteral("FILE"));
    // The local is called run, but the option typed by the user is --config.
    const QCommandLineOption run(QStringLiteral("config"), QStringLiteral("run the gateway"), QStringLiteral("FILE"));
    parser.addOption(check);
    parser.addOption(run);
    if (const auto done = parseArguments(parser, command, args))
        return *done;
    // Equality catches both mistakes at once: neither option given (false and false) and both
    // given (true and true). Below this line exactly one is set, which the choice of path relies
    // on.
    if (parser.isSet(check) == parser.isSet(run))
        return usageError(command, QStringLiteral("give either --config FILE (run) or --check FILE"));

    // The gateway refuses at start exactly what the check refuses.
    const QString path = parser.value(parser.isSet(run) ? run : check);
    // The result carries a list of issues and, if the text could be made into one, a
    // configuration. Both can be present together.
    const mqtt::ConfigCheck read = mqtt::readGatewayConfig(path);
    // A copy, because read is const and the findings about files are added to the list below.
    QList<mqtt::ConfigIssue> issues = read.issues;
    // The files to look at are named in the configuration, so this step needs one. It runs even
    // when the reading already found issues, so a single run reports both kinds.
    if (read.config)
        issues += mqtt::checkConfigFiles(*read.config);
    // One issue is enough to refuse, whichever mode was asked for, so the gateway is not started
    // on a partly valid configuration.
    if (!issues.isEmpty()) {
        // Each issue is worded with the path as typed and gets a line of its own, in the order
        // found: those of the reading first, then those of the files.
        for (const mqtt::ConfigIssue &issue : issues)
            printErr(shown(mqtt::issueText(path, issue)) + QLatin1Char('\n'));
        return exitFailed;
    }
    // Relies on a rule of readGatewayConfig: when it returns no configuration it must return at
    // least one issue, which has ended the run above. The reference points into read, which lives
    // until this function returns and so through the whole run of the gateway.
    const mqtt::GatewayConfig &config = *read.config;
    // The gateway's own result becomes the exit status. Everything after this line belongs to
    // --check alone.
    if (parser.isSet(run))
        return runGateway(command, registry, config);
    // Worked out from both write settings, whether TLS is on and the broker's address. Here it
    // only supplies the reason printed below; no connection is made and nothing is written to a
    // slave.
    const mqtt::WritePolicy policy =
        mqtt::writePolicy({config.allowWrites, config.allowPlainWrites, config.tls(), config.broker});
    // The addresses are turned into text so that they can be joined for the summary: 1, 2 and 3
    // become "1, 2, 3".
    QStringList slaves;
    for (const int s : config.slaves)
        slaves.append(QString::number(s));
    // The call with four strings fills %3 to %6 in one go: the plural ending, the address list,
    // the port and the broker. Slaves 1, 2 and 3 read "3 slaves (1, 2, 3)", while slave 7 alone
    // reads "1 slave (7)" with an empty ending. The last marker becomes " with TLS" or nothing.
    printOut(QStringLiteral("OK: site %1, %2 slave%3 (%4) on %5, broker %6 port %7%8\n")
                 .arg(shown(config.site))
                 .arg(config.slaves.size())
                 .arg(config.slaves.size() == 1 ? QString() : QStringLiteral("s"), slaves.join(QStringLiteral(", ")),
                      shown(config.port), shown(config.broker))
                 .arg(config.brokerPort)
                 .arg(config.tls() ? QStringLiteral(" with TLS") : QString()));
    // Printed whether or not writes would be carried out. The policy does not affect the exit
    // status: a configuration that refuses writes is still valid.
    printOut(shown(policy.reason) + QLatin1Char('\n'));
    return exitOk;
}

} // namespace

// The registry is captured by reference and must outlive the returned Command; only the --config
// mode uses it. The help lists the settings and defaults of the configuration file, which are not
// defined here, so it has to be kept in step with the code that reads them.
Command serveCommand(ControllerRegistry &registry) {
    return withRun(
        {QStringLiteral("serve"), QStringLiteral("run the MQTT gateway, or check its configuration"),
         QStringLiteral("Usage: keldra serve --config FILE\n"
                        "       keldra serve --check FILE\n"
                        "\n"
                        "--config runs the gateway until SIGTERM or SIGINT: it opens the adapter of FILE,\n"
                        "polls the first slave in full and reads every other one between its cycles,\n"
                        "records them into the history (unless history = no) and publishes to the broker:\n"
                        "  keldra/SITE/SLAVE/state   retained JSON (model, values with units, alarms,\n"
                        "                            relays, online, time) when it changes\n"
                        "  keldra/SITE/SLAVE/event   QoS 1: alarm raised/cleared, link lost/back, write;\n"
                        "                            kept in the history database until the broker has\n"
                        "                            them, so an outage or a restart loses none\n"
                        "  keldra/SITE/status        online; offline when stopped, and as the last will\n"
                        "  PREFIX/.../config         Home Assistant discovery, retained\n"
                        "Commands on keldra/SITE/SLAVE/set/CODE are carried out for any watched slave, one\n"
                        "at a time (another slave than the first is connected to for the command and the\n"
                        "first again after it), checked and read back, when writes are allowed; the outcome\n"
                        "goes to .../set/CODE/result. Writes are refused, and the log says why at start,\n"
                        "unless allow-writes = yes, and, on a broker reached without TLS at an address\n"
                        "that is not this machine's, allow-plain-writes = yes. A lost adapter marks every\n"
                        "slave offline and is opened again every 3 seconds. One line per happening on\n"
                        "stderr (the journal under systemd). A bad FILE is refused as --check refuses it.\n"
                        "\n"
                        "--check checks a gateway configuration as the gateway reads it at start: every\n"
                        "setting known and valid, the required ones present (site, port, slaves, broker), the\n"
                        "TLS files readable, the credentials file and the client key readable by their\n"
                        "owner only. Prints OK with what the gateway would do, and whether it would\n"
                        "carry out write commands and why; or each refusal as FILE:LINE: reason.\n"
                        "\n"
                        "The file has one \"key = value\" setting per line; # starts a comment:\n"
                        "  site = NAME            letters, digits, - and _: keldra/NAME/... topics\n"
                        "  port = PATH            the bus adapter; baud = 9600, parity = none|odd|even\n"
                        "  slaves = 1-4, 7        the slave addresses watched; label.N = TEXT names one\n"
                        "  broker = HOST          broker-port = 1883 (8883 with TLS)\n"
                        "  tls-ca = FILE          turns TLS on; tls-cert = FILE, tls-key = FILE\n"
                        "  credentials = FILE     \"user = NAME\" and \"password = SECRET\" lines, mode 600\n"
                        "  client-id = ID         default keldra-NAME; keepalive = 30 (seconds)\n"
                        "  silent-retry = 60      seconds between asks of a slave that does not answer\n"
                        "  discovery-prefix = homeassistant\n"
                        "  allow-writes = no      yes: carry out keldra/NAME/SLAVE/set/CODE commands\n"
                        "  allow-plain-writes = no  yes: even without TLS to a broker on another machine\n"
                        "  history = yes\n"
                        "\n"
                        "Options:\n"
                        "  --config FILE     run the gateway with FILE\n"
                        "  --check FILE      check FILE and say what is wrong with it\n"
                        "  -h, --help        show this help\n"
                        "\n"
                        "Exit status: --check: 0 when the configuration is valid, 1 when it is not.\n"
                        "--config: 0 after a stop asked for, 1 when it could not start. 2 on a usage error.\n"),
         nullptr},
        [&registry](const Command &command, const QStringList &args) { return runServe(command, registry, args); });
}

} // namespace keldra::cli
