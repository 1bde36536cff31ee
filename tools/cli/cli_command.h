#pragma once
// The command table of the `keldra` tool and the conventions every command keeps: results on
// stdout, failures on stderr, exit status 0 (all done), 1 (some part failed) or 2 (usage error).

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace keldra {
class ControllerRegistry;
}

namespace keldra::cli {

enum ExitCode { exitOk = 0, exitFailed = 1, exitUsage = 2 };

struct Command {
    QString name;
    QString summary; // one line for the tool's overview
    QString help;    // the whole text of `keldra NAME --help`
    // args: what follows the command name on the command line.
    std::function<int(const QStringList &args)> run;
};

// Command groups; each lives in its own file and main() lists them.
QList<Command> catalogueCommands(const ControllerRegistry &registry);
QList<Command> packCommands(ControllerRegistry &registry);
QList<Command> deviceCommands(ControllerRegistry &registry);
QList<Command> configCommands(ControllerRegistry &registry);

// Writes UTF-8 text as it is (no newline added).
void printOut(const QString &text);
void printErr(const QString &text);

// Reports a usage error of the command on stderr and returns exitUsage.
int usageError(const Command &command, const QString &message);

// Parses args with the parser's options (a -h/--help option is added). Returns an exit status when
// the command is done already: its help was shown (0) or the arguments were wrong (2). Positional
// arguments are refused unless allowPositional.
std::optional<int> parseArguments(QCommandLineParser &parser, const Command &command, const QStringList &args,
                                  bool allowPositional = false);

} // namespace keldra::cli
