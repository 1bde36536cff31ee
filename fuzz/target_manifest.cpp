// A library's manifest, the first thing a sync reads from the network.

#include "fuzz_targets.h"

#include "catalogue/controller_packs.h"
#include "catalogue/library_manifest.h"

#include <QByteArray>

namespace keldra::fuzz {

void libraryManifest(Input data) {
    const QByteArray bytes(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
    QList<ManifestEntry> entries;
    try {
        entries = readLibraryManifest(bytes, QStringLiteral("manifest.json"));
    } catch (const PackError &) {
        return;
    }
    // What the sync relies on: every entry names a model (the key it compares with the loaded
    // packs and words its messages with), and no entry comes from nowhere.
    if (entries.size() > bytes.count('{'))
        throw FuzzFinding("a manifest gave more entries than it holds objects");
    for (const ManifestEntry &entry : entries) {
        if (entry.model.isEmpty())
            throw FuzzFinding("a manifest entry without a model was accepted");
    }
}

} // namespace keldra::fuzz
