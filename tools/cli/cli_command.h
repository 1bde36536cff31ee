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

// The commands, one file each (models and params share one); main() lists them in overview order.
Command modelsCommand(const ControllerRegistry &registry);
Command paramsCommand(const ControllerRegistry &registry);
Command packsCommand(ControllerRegistry &registry);
Command detectCommand(ControllerRegistry &registry);
Command scanCommand(ControllerRegistry &registry);
Command watchCommand(ControllerRegistry &registry);
Command readCommand(ControllerRegistry &registry);
Command writeCommand(ControllerRegistry &registry);
Command switchCommand(ControllerRegistry &registry);
Command captureCommand(ControllerRegistry &registry);
Command siteCommand(ControllerRegistry &registry);
Command inspectCommand();
Command compareCommand(ControllerRegistry &registry);
Command applyCommand(ControllerRegistry &registry);
Command compareReportCommand(ControllerRegistry &registry);
Command copyChannelCommand(ControllerRegistry &registry);
Command historyCommand();
Command reportCommand();
Command serveCommand(ControllerRegistry &registry);

// The command with run set to call body with the command itself (for its name and help) and the
// arguments; the registry, when body needs it, is bound by the caller.
Command withRun(Command command, std::function<int(const Command &command, const QStringList &args)> body);

// Writes UTF-8 text as it is (no newline added). Texts from outside go through shown() first
// (cli_format.h).
void printOut(const QString &text);
void printErr(const QString &text);

// Why standard output could not take everything printed to it (a full disk behind a redirection,
// a closed pipe), once any print to it failed; main() reports it and fails the run.
std::optional<QString> outputFailure();

// Reports a usage error of the command on stderr (the message through shown()) and returns exitUsage.
int usageError(const Command &command, const QString &message);

// Whether a command takes arguments other than options.
enum class Positional { refused, allowed };

// Parses args with the parser's options (a -h/--help option is added). Returns an exit status when
// the command is done already: its help was shown (0) or the arguments were wrong (2).
std::optional<int> parseArguments(QCommandLineParser &parser, const Command &command, const QStringList &args,
                                  Positional positional = Positional::refused);

} // namespace keldra::cli
