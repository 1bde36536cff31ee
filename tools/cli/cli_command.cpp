#include "cli_command.h"

#include <cstdio>

namespace keldra::cli {
namespace {

void write(std::FILE *stream, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

Command withRun(Command command, std::function<int(const Command &command, const QStringList &args)> body) {
    // The copy inside run has no run of its own: it only lends its name and help.
    command.run = [described = command, body = std::move(body)](const QStringList &args) {
        return body(described, args);
    };
    return command;
}

void printOut(const QString &text) { write(stdout, text); }
void printErr(const QString &text) { write(stderr, text); }

int usageError(const Command &command, const QString &message) {
    printErr(QStringLiteral("keldra %1: %2\nTry 'keldra %1 --help'.\n").arg(command.name, message));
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
