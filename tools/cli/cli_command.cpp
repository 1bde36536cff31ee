#include "cli_command.h"

#include "cli_format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace keldra::cli {
namespace {

// The reason the first write to standard output failed (errno), 0 while none has.
int outputErrno = 0;

// False, with errno set, when the bytes did not all reach the stream's file.
bool write(std::FILE *stream, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    errno = 0;
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    const bool written = std::fwrite(bytes.constData(), 1, size, stream) == size;
    return std::fflush(stream) == 0 && written;
}

} // namespace

Command withRun(Command command, std::function<int(const Command &command, const QStringList &args)> body) {
    // The copy inside run has no run of its own: it only lends its name and help.
    command.run = [described = command, body = std::move(body)](const QStringList &args) {
        return body(described, args);
    };
    return command;
}

void printOut(const QString &text) {
    if (!write(stdout, text) && outputErrno == 0)
        outputErrno = errno != 0 ? errno : EIO;
}

// Nothing is left to tell a failure of standard error to.
void printErr(const QString &text) { (void)write(stderr, text); }

std::optional<QString> outputFailure() {
    if (outputErrno == 0)
        return std::nullopt;
    return QStringLiteral("Cannot write the output: ") + QString::fromLocal8Bit(std::strerror(outputErrno));
}

int usageError(const Command &command, const QString &message) {
    // The message may quote what was typed, a file name among it.
    printErr(QStringLiteral("keldra %1: %2\nTry 'keldra %1 --help'.\n").arg(command.name, shown(message)));
    return exitUsage;
}

std::optional<int> parseArguments(QCommandLineParser &parser, const Command &command, const QStringList &args,
                                  Positional positional) {
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(help);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(QStringList{QStringLiteral("keldra")} + args))
        return usageError(command, parser.errorText());
    if (parser.isSet(help)) {
        printOut(command.help);
        return exitOk;
    }
    if (positional == Positional::refused && !parser.positionalArguments().isEmpty())
        return usageError(command,
                          QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    return std::nullopt;
}

} // namespace keldra::cli
