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

void printOut(const QString &text) { write(stdout, text); }
void printErr(const QString &text) { write(stderr, text); }

int usageError(const Command &command, const QString &message) {
    printErr(QStringLiteral("keldra %1: %2\nTry 'keldra %1 --help'.\n").arg(command.name, message));
    return exitUsage;
}

std::optional<int> parseArguments(QCommandLineParser &parser, const Command &command, const QStringList &args,
                                  bool allowPositional) {
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(help);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(QStringList{QStringLiteral("keldra")} + args))
        return usageError(command, parser.errorText());
    if (parser.isSet(help)) {
        printOut(command.help);
        return exitOk;
    }
    if (!allowPositional && !parser.positionalArguments().isEmpty())
        return usageError(command,
                          QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    return std::nullopt;
}

} // namespace keldra::cli
