// keldra: the command-line side of Keldra Console, on the same core as the desktop program.

#include "catalogue/controller_registry.h"
#include "cli_command.h"
#include "cli_format.h"
#include "man_page.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>

using namespace keldra::cli;

namespace {

// In the order of the overview: the catalogue, then the device, then configuration files.
QList<Command> allCommands(keldra::ControllerRegistry &registry) {
    return {modelsCommand(registry),        paramsCommand(registry),
            packsCommand(registry),         scanCommand(registry),
            detectCommand(registry),
            watchCommand(registry),         readCommand(registry),
            writeCommand(registry),         switchCommand(registry),
            captureCommand(registry),       siteCommand(registry),
            inspectCommand(),
            compareCommand(registry),       applyCommand(registry),
            compareReportCommand(registry), copyChannelCommand(registry),
            historyCommand(),               reportCommand(),
            serveCommand(registry)};
}

QString overview(const QList<Command> &commands) {
    QString text = QStringLiteral("Usage: keldra COMMAND [OPTIONS]\n"
                                  "       keldra COMMAND --help\n"
                                  "\n"
                                  "Configures and inspects the devices of an RS-485 bus as Modbus RTU master.\n"
                                  "\n"
                                  "Commands:\n");
    qsizetype width = 0;
    for (const Command &command : commands)
        width = std::max(width, command.name.size());
    for (const Command &command : commands)
        text += QStringLiteral("  ") + command.name.leftJustified(width + 2) + command.summary + QLatin1Char('\n');
    text += QStringLiteral("\n"
                           "Options:\n"
                           "  -h, --help     show this help\n"
                           "  --version      show the version\n"
                           "  --verbose      also print the program's diagnostic warnings (on stderr)\n"
                           "\n"
                           "Results go to standard output, failures to standard error. Exit status: 0 when\n"
                           "everything asked succeeded, 1 when any part failed (output that could not be\n"
                           "written included), 2 on a usage error. Texts from files, packs and devices are\n"
                           "printed with control characters escaped (\\x1B, \\t, \\n); --json output keeps\n"
                           "them exact.\n");
    return text;
}

// Runs what the arguments ask for; its exit status.
int dispatch(QStringList args) {
    // The catalogue the commands see: built-in maps with the pack folder's packs over them.
    keldra::ControllerRegistry registry;
    const QList<Command> commands = allCommands(registry);
    // The commands' own messages say what failed; the core's diagnostics only on request.
    if (args.removeAll(QStringLiteral("--verbose")) == 0)
        QLoggingCategory::setFilterRules(QStringLiteral("keldra.*.warning=false"));
    if (args.isEmpty()) {
        printErr(overview(commands));
        return exitUsage;
    }
    const QString first = args.takeFirst();
    if (first == QStringLiteral("-h") || first == QStringLiteral("--help")) {
        printOut(overview(commands));
        return exitOk;
    }
    // Not in the overview: the build makes the manual page from the commands' own help with it.
    if (first == QStringLiteral("--man-page")) {
        printOut(manPage(commands, overview(commands), QCoreApplication::applicationVersion(),
                         QStringLiteral(KELDRA_RELEASE_DATE)));
        return exitOk;
    }
    if (first == QStringLiteral("--version")) {
        printOut(QStringLiteral("keldra %1\n").arg(QCoreApplication::applicationVersion()));
        return exitOk;
    }
    if (first == QStringLiteral("help")) {
        if (args.isEmpty()) {
            printOut(overview(commands));
            return exitOk;
        }
        for (const Command &command : commands) {
            if (command.name == args.constFirst()) {
                printOut(command.help);
                return exitOk;
            }
        }
        printErr(QStringLiteral("keldra: unknown command '%1'\nTry 'keldra --help'.\n").arg(shown(args.constFirst())));
        return exitUsage;
    }
    for (const Command &command : commands) {
        if (command.name == first) {
            registry.load();
            return command.run(args);
        }
    }
    printErr(QStringLiteral("keldra: unknown command '%1'\nTry 'keldra --help'.\n").arg(shown(first)));
    return exitUsage;
}

} // namespace

int main(int argc, char *argv[]) {
    // Shared with the desktop program, so that both find the same data folders.
    QCoreApplication::setOrganizationName(QStringLiteral("Keldra"));
    QCoreApplication::setApplicationName(QStringLiteral("Keldra Console"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELDRA_VERSION));
    QCoreApplication app(argc, argv);
    const int status = dispatch(QCoreApplication::arguments().mid(1));
    // Results that did not reach their file (a full disk behind a redirection) are no success,
    // whatever the command did.
    if (const auto failure = outputFailure()) {
        printErr(QStringLiteral("keldra: ") + *failure + QLatin1Char('\n'));
        return status == exitUsage ? exitUsage : exitFailed;
    }
    return status;
}
