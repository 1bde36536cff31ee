// `keldra site`: the slaves of an adapter's site, with their labels — listed, added, labelled,
// removed, or added from a scan of the bus. The same file the window keeps.

#include "cli_command.h"
#include "cli_format.h"
#include "device_session.h"

#include "base/atomic_file.h"
#include "bus/bus_scan.h"
#include "bus/modbus_rtu.h"
#include "link/system_ble_central.h"
#include "site/site_file.h"

#include <memory>

namespace keldra::cli {
namespace {

// Accepts a whole decimal number with blanks around it, so " 12 " gives 12. toInt() yields 0 for
// text that is not a number, so ok is tested first. A number that siteSlaveRefusal() objects to
// ends as nullopt as well, and the caller words one message for both cases.
std::optional<int> slaveNumber(const QString &text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || siteSlaveRefusal(n))
        return std::nullopt;
    return n;
}

// Turns a failed write into an exit status, with the reason on stderr. Only FileWriteError is
// caught; another exception goes on to the caller. The single edits and add-found both store their
// result through here.
int save(const SiteFile &files, const QString &key, const QList<SiteSlave> &slaves) {
    try {
        files.save(key, slaves);
    } catch (const FileWriteError &e) {
        printErr(shown(e.message()) + QLatin1Char('\n'));
        return exitFailed;
    }
    return exitOk;
}

// Loads the adapter's list, changes a copy in memory and writes the whole copy back under the same
// key. Each action is a block that returns by itself, and a usage error returns before anything is
// saved. Only add-found talks to the bus; the other actions need just the port text to find the
// key.
int runSite(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    QCommandLineParser parser;
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption label(QStringLiteral("label"), QString(), QStringLiteral("TEXT"));
    // The defaults of this option and the next are parsed like typed text, so a bare add-found
    // asks addresses 1-247 at 9600.
    const QCommandLineOption slaves(QStringLiteral("slaves"), QString(), QStringLiteral("LIST"), QStringLiteral("1-247"));
    const QCommandLineOption baud(QStringLiteral("baud"), QString(), QStringLiteral("RATE"), QStringLiteral("9600"));
    const QCommandLineOption json(QStringLiteral("json"));
    for (const auto *option : {&port, &label, &slaves, &baud, &json})
        parser.addOption(*option);
    // A value here is an exit status: the command is already over and nothing below may run.
    if (const auto done = parseArguments(parser, command, args, Positional::allowed))
        return *done;
    const QString portText = parser.value(port).trimmed();
    // An option that was not given reads as an empty string, so this one test covers both a
    // missing --port and a blank one.
    if (portText.isEmpty())
        return usageError(command, QStringLiteral("--port PATH is required"));
    const QStringList words = parser.positionalArguments();
    // Without a word the action is "list", while words itself stays empty; the size check of that
    // action has to allow for it.
    const QString action = words.value(0, QStringLiteral("list"));
    const SerialDeviceInfo device = deviceForPort(portText);
    // Loading and saving must use this same key, or an edit would land in the list of another
    // adapter.
    const QString key = siteAdapterKey(device);
    const SiteFile files;
    const SiteLoad site = files.load(key);
    // A load error is told but does not end the run: the action goes on with the slaves that were
    // loaded, and list later turns the error into its exit status.
    if (!site.error.isEmpty())
        printErr(shown(site.error) + QLatin1Char('\n'));
    QList<SiteSlave> list = site.slaves;
    // Gives list.end() when the slave is absent. The iterator holds only until the list grows or
    // shrinks, so look up again after an append or erase.
    const auto find = [&list](int n) {
        return std::find_if(list.begin(), list.end(), [n](const SiteSlave &s) { return s.slave == n; });
    };
    // Keeps the stored order ascending by address. Whatever appends has to call it before saving;
    // relabelling and removing leave the order as it is.
    const auto sorted = [&list] {
        std::sort(list.begin(), list.end(), [](const SiteSlave &a, const SiteSlave &b) { return a.slave < b.slave; });
    };

    if (action == QStringLiteral("list")) {
        // Zero words (the default action) and one word (a typed "list") both pass; "list 5" has
        // two and is refused.
        if (words.size() != 1 && !words.isEmpty())
            return usageError(command, QStringLiteral("list takes nothing more"));
        // Tested before the empty case, so that a script gets an empty JSON array and not the
        // sentence meant for people.
        if (parser.isSet(json)) {
            Json out = Json::array();
            for (const SiteSlave &s : list) {
                Json o = Json::object();
                o["slave"] = s.slave;
                o["label"] = utf8(s.label);
                out.push_back(o);
            }
            printOut(jsonLine(out));
        } else if (list.isEmpty()) {
            printOut(QStringLiteral("No slave is on the site of %1.\n").arg(shown(key)));
        } else {
            QList<QStringList> rows{{QStringLiteral("SLAVE"), QStringLiteral("LABEL")}};
            // The dash stands for an empty label in the table only; the JSON form keeps the empty
            // string.
            for (const SiteSlave &s : list)
                rows.append({QString::number(s.slave), s.label.isEmpty() ? QStringLiteral("—") : shown(s.label)});
            printOut(alignedTable(rows));
        }
        return site.error.isEmpty() ? exitOk : exitFailed;
    }
    // The three edits of one slave share their checks: word count, address, label, then whether
    // the slave is present.
    if (action == QStringLiteral("add") || action == QStringLiteral("label") || action == QStringLiteral("remove")) {
        const bool labelling = action == QStringLiteral("label");
        // The count includes the action itself: "add 5" is 2 words, "label 5 Lab" is 3. An
        // unquoted label 5 Cold room makes 4 and is refused instead of being cut short.
        if (words.size() != (labelling ? 3 : 2))
            return usageError(command, labelling ? QStringLiteral("label takes a slave and a text: label 5 \"Cold room 2\"")
                                                 : action + QStringLiteral(" takes one slave address"));
        const auto n = slaveNumber(words[1]);
        if (!n)
            return usageError(command, QStringLiteral("a slave address is 1 to 247, not '%1'").arg(words[1]));
        // The label comes from the third word for "label" and from --label otherwise, where
        // leaving it out gives an empty text.
        const QString text = labelling ? words[2] : parser.value(label);
        if (const auto why = siteLabelRefusal(text))
            return usageError(command, *why);
        const auto at = find(*n);
        // The order of these branches matters: add needs the slave to be absent and is settled
        // first, so the next test can refuse both label and remove when it is missing. Past that
        // test the iterator points at a real entry.
        if (action == QStringLiteral("add")) {
            if (at != list.end()) {
                printErr(QStringLiteral("Slave %1 is on the site already\n").arg(*n));
                return exitFailed;
            }
            list.append(SiteSlave{*n, text});
            sorted();
        } else if (at == list.end()) {
            printErr(QStringLiteral("Slave %1 is not on the site\n").arg(*n));
            return exitFailed;
        } else if (labelling) {
            at->label = text;
        } else {
            list.erase(at);
        }
        // Reached only after a change to the list; each refusal above returns without touching the
        // file.
        return save(files, key, list);
    }
    if (action == QStringLiteral("add-found")) {
        if (words.size() != 1)
            return usageError(command, QStringLiteral("add-found takes nothing more"));
        BusScanOptions options;
        const auto slaveList = parseSlaveList(parser.value(slaves));
        if (!slaveList)
            return usageError(command, QStringLiteral("--slaves must be addresses from 1 to 247 such as 1-247 or "
                                                      "1,3,10-20, not '%1'")
                                           .arg(parser.value(slaves)));
        const auto bauds = parseBaudList(parser.value(baud));
        // The text is parsed as a list of rates, but a list that parses to two or more is refused
        // here.
        if (!bauds || bauds->size() != 1)
            return usageError(command, QStringLiteral("--baud takes one baud rate of the bus, not '%1'").arg(parser.value(baud)));
        options.slaves = *slaveList;
        options.bauds = *bauds;
        // Stays null for a device without a Bluetooth address, and scanBus() is then handed a null
        // pointer. It is declared outside the coroutine, so it outlives the scan that uses it.
        std::unique_ptr<SystemBleCentral> ble;
        if (device.bleAddress())
            ble = std::make_unique<SystemBleCentral>();
        // The coroutine captures this function's locals by reference. That holds because
        // runOnLoop() gives back the finished exit status, so the locals are still there while it
        // runs.
        return runOnLoop(command, [&]() -> QCoro::Task<int> {
            bool stop = false;
            // Declared after the flag it sets, so it is destroyed before the flag. The scan learns
            // of a stop by asking the second lambda, which reads the same flag.
            const auto subscription = onStopRequested([&stop] { stop = true; });
            QList<BusScanHit> hits;
            try {
                hits = co_await scanBus(device, options, registry, {}, [&stop] { return stop; }, ble.get());
            } catch (const ModbusException &e) {
                printErr(shown(e.message()) + QLatin1Char('\n'));
                co_return exitFailed;
            }
            int added = 0;
            for (const BusScanHit &hit : hits) {
                // The lookup sees entries appended earlier in this loop, so an address that is hit
                // twice is added once. With slave 3 on the site and hits 3, 5, 5, only 5 is added
                // and the summary says 3 found, 1 added.
                if (find(hit.slave) != list.end())
                    continue;
                list.append(SiteSlave{hit.slave, QString()});
                ++added;
                printOut(QStringLiteral("Added slave %1 (%2)\n")
                             .arg(hit.slave)
                             .arg(hit.model.isEmpty() ? QStringLiteral("model not known") : shown(hit.model)));
            }
            sorted();
            printOut(QStringLiteral("%1 found, %2 added; the site has %3 slaves\n").arg(hits.size()).arg(added).arg(list.size()));
            // When nothing was added the save is skipped and the file stays untouched.
            if (added && save(files, key, list) != exitOk)
                co_return exitFailed;
            // Success depends on slaves having answered, not on new ones: a scan that finds only
            // known slaves adds 0 and still exits with exitOk.
            co_return hits.isEmpty() ? exitFailed : exitOk;
        });
    }
    return usageError(command, QStringLiteral("the action is list, add, label, remove or add-found, not '%1'").arg(action));
}

} // namespace

// The returned command keeps a reference to the registry, so the registry must outlive it. The
// actions, defaults and exit statuses in the help text are written out by hand and have to change
// together with runSite().
Command siteCommand(ControllerRegistry &registry) {
    return withRun(
        {QStringLiteral("site"), QStringLiteral("list and edit the slaves of an adapter's site"),
         QStringLiteral("Usage: keldra site --port PATH [list] [--json]\n"
                        "       keldra site --port PATH add N [--label TEXT]\n"
                        "       keldra site --port PATH label N TEXT\n"
                        "       keldra site --port PATH remove N\n"
                        "       keldra site --port PATH add-found [--slaves LIST] [--baud RATE]\n"
                        "\n"
                        "A site is the list of slaves on one bus, each with a label (\"Cold room 2\"), kept per\n"
                        "adapter (its /dev/serial/by-id name, a pseudo-terminal's path, a bridge's address)\n"
                        "in the program's data folder; the window shows it on its Site page and\n"
                        "`keldra watch --slaves` prints the labels. add-found scans the bus (as keldra\n"
                        "scan) and adds every slave that answers and is not on the site yet. A damaged or\n"
                        "foreign site file is set aside beside itself (renamed, never deleted) and said so.\n"
                        "\n"
                        "Options:\n"
                        "  --port PATH       the adapter: a serial port, a path that behaves like one, or\n"
                        "                    ble:ADDRESS for a Bluetooth bridge\n"
                        "  --label TEXT      the label of a slave being added: at most 40 characters, no\n"
                        "                    control characters\n"
                        "  --slaves LIST     add-found: the addresses to ask (default 1-247)\n"
                        "  --baud RATE       add-found: the bus's baud rate (default 9600)\n"
                        "  --json            list: one JSON list of {slave, label}\n"
                        "  -h, --help        show this help\n"
                        "\n"
                        "Exit status: 0 when done, 1 when the site file could not be read or written, the\n"
                        "slave was (not) on the site already or no device answered a scan, 2 on a usage\n"
                        "error.\n"),
         nullptr},
        [&registry](const Command &command, const QStringList &args) { return runSite(command, registry, args); });
}

} // namespace keldra::cli
