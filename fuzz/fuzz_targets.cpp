/*
 * Holds the fixed table of fuzz targets and finds one by its exact, case-sensitive name, giving
 * null when none matches.
 */
#include "fuzz_targets.h"

#include <array>

namespace keldra::fuzz {

std::span<const Target> targets() {
    // Static storage keeps the returned span, and pointers into it, valid after the call.
    static constexpr std::array<Target, 7> all{{
        {"reply_parsing", &replyParsing},
        {"config_json", &configJson},
        {"config_pdf", &configPdf},
        {"controller_pack", &controllerPack},
        {"library_manifest", &libraryManifest},
        {"known_bridges", &knownBridges},
        {"param_notation", &paramNotation},
    }};
    return all;
}

const Target *targetNamed(const QString &name) {
    for (const Target &target : targets()) {
        if (name == QLatin1String(target.name))
            return &target;
    }
    return nullptr;
}

QString fuzzSourceDir() { return QStringLiteral(KELDRA_FUZZ_SOURCE_DIR); }

} // namespace keldra::fuzz
