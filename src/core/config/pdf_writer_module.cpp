/*
 * Loads the PDF writer module on first use and keeps it, with its font measures, in a static that
 * later calls share. writer() drives the steps in order: candidate paths, load, measure; a failed
 * load or measurement ends in throwReportFailure().
 */
#include "config/pdf_writer_module.h"

#include "base/modules.h"
#include "config/config_file.h"

namespace keldra::pdf {

QStringList writerCandidates() {
    return moduleCandidates(QStringLiteral(KELDRA_PDF_WRITER_NAME), QStringLiteral(KELDRA_PDF_WRITER_FROM_BINDIR));
}

void throwReportFailure(const QString &reason) {
    throw ConfigFileError(QStringLiteral("The PDF report could not be made: ") + reason);
}

const WriterFunctions *loadWriter(const QStringList &candidates) {
    QStringList reasons;
    const WriterFunctions *functions =
        loadModule<const WriterFunctions>(candidates, writerEntryName, QStringLiteral("PDF writer"), reasons);
    if (!functions)
        throwReportFailure(reasons.join(QStringLiteral("; ")));
    return functions;
}

const Writer &writer() {
    // A failed load throws out of the initialiser, so the next report tries again.
    static const Writer loaded = [] {
        Writer w;
        w.functions = loadWriter(writerCandidates());
        QString error;
        // Measuring belongs to the initialiser, so no caller gets a writer whose advances were not
        // filled in.
        if (!w.functions->measureFonts(w.advances, error))
            throwReportFailure(error);
        return w;
    }();
    return loaded;
}

} // namespace keldra::pdf
