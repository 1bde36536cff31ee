// The remembered-bridges file, read once at every start of the program.

#include "fuzz_targets.h"

#include "link/known_bridges.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace keldra::fuzz {

void knownBridges(Input data) {
    // Static, so one folder serves the whole run and each input overwrites the same file instead
    // of creating a new folder.
    static const QTemporaryDir folder;
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder for the bridge list");
    QFile file(folder.filePath(QStringLiteral("bridges.json")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data.data()), qint64(data.size())) != qint64(data.size()))
        throw std::runtime_error("cannot write the bridge list");
    // Closing flushes the buffered bytes; without it the load below could see a shortened file.
    file.close();

    // A new store for each input, so its list does not start with bridges from the previous one.
    KnownBridges store(folder.path());
    store.load(); // a bad file is logged and leaves the list empty

    // What the connection page relies on.
    const QList<KnownBridge> bridges = store.bridges();
    if (bridges.size() > KnownBridges::maxEntries)
        throw FuzzFinding("more bridges were loaded than are kept");
    QSet<QString> ids;
    for (qsizetype i = 0; i < bridges.size(); ++i) {
        const KnownBridge &bridge = bridges[i];
        // The prefix "ble:" is 4 characters long, so a size of 4 means that nothing follows it.
        if (!bridge.id.startsWith(QStringLiteral("ble:")) || bridge.id.size() == 4 || !bridge.lastSeen.isValid())
            throw FuzzFinding("a bridge without a Bluetooth address or a valid time was loaded");
        // Equal times pass; only a bridge newer than the one before it breaks the order.
        if (i > 0 && bridges[i - 1].lastSeen < bridge.lastSeen)
            throw FuzzFinding("the loaded bridges are not newest first");
        if (ids.contains(bridge.id))
            throw FuzzFinding("a bridge was loaded twice");
        ids.insert(bridge.id);
    }
}

} // namespace keldra::fuzz
