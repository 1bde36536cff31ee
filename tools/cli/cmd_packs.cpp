// `keldra packs list` and `keldra packs sync`: the controller packs the catalogue is built from.

#include "cli_command.h"
#include "cli_format.h"

#include "catalogue/controller_registry.h"

#include <QEventLoop>

#include <algorithm>

namespace keldra::cli {
namespace {

// Lists the controller packs behind the catalogue or downloads newer ones from a library. The
// first argument picks the subcommand, and the rest goes to that subcommand's own parser. Listing
// only queries the registry and prints a table or JSON. Syncing runs a coroutine and blocks on a
// local event loop until it ends, so the caller gets a plain exit status. In both, a null pack
// pointer or a refused pack is a normal result, while exceptions from the registry become a
// message and a failure status.
QString sourceText(const ControllerPack *pack) {
    return pack ? QStringLiteral("pack v%1").arg(pack->version) : QStringLiteral("built in");
}

// Collects the folder, the sync time and the models before printing, so a failure to get the
// folder leaves standard output empty.
int runList(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOption(json);
    if (const auto done = parseArguments(parser, command, args))
        return *done;

    QString folder;
    // Only the folder lookup is guarded; the error text goes to standard error and the list is not
    // printed without its folder.
    try {
        folder = registry.packFolder();
    } catch (const PackError &e) {
        printErr(QStringLiteral("keldra packs: ") + shown(e.message()) + QLatin1Char('\n'));
        return exitFailed;
    }
    const std::optional<QDateTime> lastSync = registry.lastSync();
    const QStringList models = registry.models();

    if (parser.isSet(json)) {
        Json object = Json::object();
        object["packFolder"] = utf8(folder);
        // Qt's ISO format leaves the offset out for a local time. Converting to a fixed offset
        // first keeps the same clock time and adds it, for example T14:00:00+02:00, so the text
        // names one moment on any machine.
        object["lastSync"] =
            lastSync ? Json(utf8(lastSync->toOffsetFromUtc(lastSync->offsetFromUtc()).toString(Qt::ISODate)))
                     : Json(nullptr);
        Json list = Json::array();
        for (const QString &model : models) {
            const ControllerPack *pack = registry.packFor(model);
            Json entry = Json::object();
            entry["model"] = utf8(model);
            entry["displayName"] = utf8(registry.displayName(model));
            // A null pack means that the model uses its built-in list; packVersion is then null,
            // so the two keys always agree.
            entry["builtIn"] = pack == nullptr;
            entry["packVersion"] = pack ? Json(pack->version) : Json(nullptr);
            list.push_back(std::move(entry));
        }
        object["models"] = std::move(list);
        printOut(prettyJson(object));
        return exitOk;
    }

    // The headings are the first row, so they take part in the width count and a column is never
    // narrower than its title.
    QList<QStringList> rows{{QStringLiteral("Model"), QStringLiteral("Display name"), QStringLiteral("Source")}};
    for (const QString &model : models)
        rows.append({shown(model), shown(registry.displayName(model)), sourceText(registry.packFor(model))});
    // Widths need a full pass before the first line can be padded. The last column is not
    // measured, as nothing follows it.
    qsizetype modelWidth = 0;
    qsizetype nameWidth = 0;
    // as_const keeps the range loop from detaching the implicitly shared list, which could copy
    // it.
    for (const QStringList &row : std::as_const(rows)) {
        modelWidth = std::max(modelWidth, row[0].size());
        nameWidth = std::max(nameWidth, row[1].size());
    }
    QString text;
    // Two blanks separate the columns: if the longest model key has 6 characters, each one is
    // padded to 8.
    for (const QStringList &row : std::as_const(rows))
        text += row[0].leftJustified(modelWidth + 2) + row[1].leftJustified(nameWidth + 2) + row[2] + QLatin1Char('\n');
    text += QStringLiteral("\nPack folder: ") + shown(folder) + QLatin1Char('\n');
    text += QStringLiteral("Last sync: ") +
            (lastSync ? lastSync->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("never")) +
            QLatin1Char('\n');
    printOut(text);
    return exitOk;
}

// Waits for an asynchronous sync from ordinary code. The status starts as a failure and is changed
// only after the sync has returned a summary, so an exception leaves it at exitFailed.
int runSync(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    QCommandLineParser parser;
    if (const auto done = parseArguments(parser, command, args, Positional::allowed))
        return *done;
    const QStringList positional = parser.positionalArguments();
    // Both no address and more than one are usage errors, so a second address is not silently
    // ignored.
    if (positional.size() != 1)
        return usageError(command, QStringLiteral("sync takes one library address"));
    const QString address = positional.constFirst().trimmed();

    // The sync completes on the event loop; the registry bounds every request in time.
    int status = exitFailed;
    // Records that the coroutine has ended, since it may do so before the event loop is started.
    bool done = false;
    QEventLoop loop;
    // The lambda must stay a named local: a coroutine reaches its captures through the lambda
    // object, and a temporary one would be gone once the body resumes after a suspension.
    auto body = [&]() -> QCoro::Task<void> {
        try {
            const SyncSummary summary = co_await registry.sync(address);
            // With packs refused and none stored, neither line is printed, because "Already up to
            // date" would hide the refusals reported below.
            if (!summary.stored.isEmpty())
                printOut(QStringLiteral("Added or updated: ") + shown(summary.stored).join(QStringLiteral(", ")) +
                         QLatin1Char('\n'));
            else if (summary.refused.isEmpty())
                printOut(QStringLiteral("Already up to date\n"));
            // A pack left out is a failure for a script to notice, though the others are stored.
            for (const PackRefusal &refusal : summary.refused)
                printErr(shown(refusalText(refusal)) + QLatin1Char('\n'));
            status = summary.refused.isEmpty() ? exitOk : exitFailed;
        } catch (const std::exception &e) {
            printErr(QStringLiteral("Sync failed: ") + shown(QString::fromUtf8(e.what())) + QLatin1Char('\n'));
        }
        // Reached after success and after a caught exception alike, so the wait below ends in both
        // cases.
        done = true;
        loop.quit();
    };
    // The body starts running at this call. If it ends without suspending, its quit came before
    // exec and has no effect, and exec would then wait forever; hence the test of done.
    auto task = body();
    if (!done)
        loop.exec();
    return status;
}

// Picks the subcommand by hand because list and sync accept different arguments. Help is matched
// here only as the first argument; after a subcommand it is left to that parser.
int runPacks(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    const QString sub = args.isEmpty() ? QString() : args.constFirst();
    // mid(1) drops the subcommand name, which would otherwise count as a stray argument, or for
    // sync as a second address.
    if (sub == QStringLiteral("list"))
        return runList(command, registry, args.mid(1));
    if (sub == QStringLiteral("sync"))
        return runSync(command, registry, args.mid(1));
    if (sub == QStringLiteral("-h") || sub == QStringLiteral("--help")) {
        printOut(command.help);
        return exitOk;
    }
    // No arguments leave sub empty, which selects the "missing" message; other text is quoted back
    // as unknown.
    return usageError(command, sub.isEmpty() ? QStringLiteral("missing subcommand (list or sync)")
                                             : QStringLiteral("unknown subcommand '%1'").arg(sub));
}

} // namespace

// The registry is taken as non-const because sync changes it, and it must outlive the command that
// refers to it. The JSON keys in the help text are written by hand and must follow runList.
Command packsCommand(ControllerRegistry &registry) {
    return withRun(
        {QStringLiteral("packs"), QStringLiteral("list the controller packs or sync them from a library"),
         QStringLiteral("Usage: keldra packs list [--json]\n"
                        "       keldra packs sync ADDRESS\n"
                        "\n"
                        "Controller packs are JSON register maps in the pack folder. A pack for a known\n"
                        "model replaces its built-in parameter list; a pack for a new model key adds a\n"
                        "model. The desktop program and this tool share the folder.\n"
                        "\n"
                        "Subcommands:\n"
                        "  list           each model with its display name and \"built in\" or the pack\n"
                        "                 version, then the pack folder and the time of the last sync\n"
                        "  sync ADDRESS   download the packs that are newer than the loaded ones from the\n"
                        "                 library at ADDRESS (http:// or https://, the folder holding\n"
                        "                 manifest.json); prints the models added or updated, and on\n"
                        "                 standard error \"Not stored: \" with each model whose pack was\n"
                        "                 left out and why (its file name holds another model's pack)\n"
                        "\n"
                        "Options:\n"
                        "  --json         with list: print one JSON object: packFolder, lastSync (ISO 8601,\n"
                        "                 null when never), models (each: model, displayName, builtIn,\n"
                        "                 packVersion or null)\n"
                        "  -h, --help     show this help\n"
                        "\n"
                        "Exit status: 0 on success, 1 when the sync failed (\"Sync failed: \" and the\n"
                        "reason on standard error) or left a pack out, 2 on a usage error.\n"),
         nullptr},
        [&registry](const Command &command, const QStringList &args) { return runPacks(command, registry, args); });
}

} // namespace keldra::cli
