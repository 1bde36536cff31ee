/*
 * Gives the commands that take a configuration file or capture a device their shared pieces: the
 * help lines for the export folder, a progress callback that is empty unless stderr is a terminal,
 * and the reading of one FILE into a snapshot or an exit status.
 */
#include "config_args.h"

#include "cli_format.h"

#include "config/config_file.h"

namespace keldra::cli {

QString exportHelp() {
    return QStringLiteral("  --out DIR         write the files into DIR instead of the export folder\n"
                          "                    (Downloads/KeldraConsole, or Documents/KeldraConsole)\n");
}

ConfigService::Progress terminalProgress() {
    if (!stderrIsTerminal())
        return {};
    return [](int done, int total) {
        // The carriage return redraws the same line, and the newline ends it once done reaches
        // total.
        printErr(QStringLiteral("\rReading parameters… %1 of %2").arg(done).arg(total));
        if (done >= total)
            printErr(QStringLiteral("\n"));
    };
}

std::optional<int> readFileArgument(const QCommandLineParser &parser, const Command &command, ConfigSnapshot &out) {
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return usageError(command, QStringLiteral("give exactly one FILE"));
    try {
        out = ConfigService::read(positional.first());
        return std::nullopt;
    } catch (const ConfigFileError &e) {
        printErr(shown(e.message()) + QLatin1Char('\n'));
    }
    return exitFailed;
}

} // namespace keldra::cli
