// One libFuzzer program per target; KELDRA_FUZZ_TARGET names it when the program is built.

#include "fuzz_targets.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

const keldra::fuzz::Target *chosen = nullptr;

void discard(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The readers log every refusal: thousands of lines a second would only slow the search.
    qInstallMessageHandler(discard);
    chosen = keldra::fuzz::targetNamed(QStringLiteral(KELDRA_FUZZ_TARGET));
    if (!chosen) {
        std::fprintf(stderr, "no fuzz target named %s\n", KELDRA_FUZZ_TARGET);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    try {
        chosen->run({data, size});
    } catch (const std::exception &e) {
        // Only the documented refusals may end an input, and the targets keep those inside.
        std::fprintf(stderr, "\nFINDING (%s): %s\n", KELDRA_FUZZ_TARGET, e.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "\nFINDING (%s): an exception of an unknown type\n", KELDRA_FUZZ_TARGET);
        std::abort();
    }
    return 0;
}
