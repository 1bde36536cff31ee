#pragma once
// Finds and loads the PDF writer module once per process. Looked for in the installed place
// next to the program (../lib/…/keldra-console/ from its real folder) and, by a program of the
// build tree, in the tree's lib/ (base/modules). Nothing of the environment or the working
// folder names it.

#include "config/pdf_drawing.h"

#include <QStringList>

namespace keldra::pdf {

struct Writer {
    const WriterFunctions *functions = nullptr;
    FontAdvances advances{};
};

// The loaded writer with its font measures; throws ConfigFileError when it cannot be loaded.
// Safe from any thread.
const Writer &writer();

// Loads the first of `candidates` that is a writer of this build (checked as base/modules says).
// Throws ConfigFileError naming why none was.
const WriterFunctions *loadWriter(const QStringList &candidates);

// Where writer() looks, in order.
QStringList writerCandidates();

// Throws ConfigFileError "The PDF report could not be made: " + reason.
[[noreturn]] void throwReportFailure(const QString &reason);

} // namespace keldra::pdf
