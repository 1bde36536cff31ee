// The notation reader of the parameter lists. Its input is compiled in today, but a line that
// crashes the reader instead of naming itself would make every later list edit a hazard.

#include "fuzz_targets.h"

#include "catalogue/param_notation.h"

namespace keldra::fuzz {

void paramNotation(Input data) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
    // Option sets first, then a blank line and the definitions; without one, definitions only.
    const qsizetype blank = text.indexOf(QStringLiteral("\n\n"));
    const QStringView sets = blank < 0 ? QStringView() : QStringView(text).left(blank);
    const QStringView lines = blank < 0 ? QStringView(text) : QStringView(text).mid(blank + 2);
    OptionSets parsed;
    try {
        parsed = parseOptionSets(sets);
    } catch (const NotationError &) {
    }
    try {
        (void)parseParamLines(lines, parsed);
    } catch (const NotationError &) {
    }
}

} // namespace keldra::fuzz
