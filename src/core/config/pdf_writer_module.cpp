#include "config/pdf_writer_module.h"

#include "config/config_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace keldra::pdf {

namespace {

// The program's own folder from the kernel, so that it holds without an application object too.
QString programFolder() {
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return program.isEmpty() ? QString() : QFileInfo(program).absolutePath();
}

} // namespace

QStringList writerCandidates() {
    QStringList candidates;
    const QString folder = programFolder();
    if (!folder.isEmpty())
        candidates << QDir::cleanPath(folder + QLatin1Char('/') + QStringLiteral(KELDRA_PDF_WRITER_FROM_BINDIR));
#ifdef KELDRA_PDF_WRITER_BUILD_PATH
    candidates << QStringLiteral(KELDRA_PDF_WRITER_BUILD_PATH);
#endif
    candidates << QStringLiteral(KELDRA_PDF_WRITER_NAME);
    return candidates;
}

void throwReportFailure(const QString &reason) {
    throw ConfigFileError(QStringLiteral("The PDF report could not be made: ") + reason);
}

const WriterFunctions *loadWriter(const QStringList &candidates) {
    QStringList reasons;
    for (const QString &candidate : candidates) {
        if (candidate.contains(QLatin1Char('/')) && !QFileInfo(candidate).isFile())
            continue;
        // Kept loaded for the life of the process: its functions are handed out.
        void *handle = dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *reason = dlerror();
            reasons << QString::fromLocal8Bit(reason ? reason : "cannot be loaded");
            continue;
        }
        auto entry = reinterpret_cast<WriterEntry>(dlsym(handle, writerEntryName));
        const WriterFunctions *functions = entry ? entry(writerVersion) : nullptr;
        if (functions)
            return functions;
        reasons << candidate + QStringLiteral(" is not this version's PDF writer");
        dlclose(handle);
    }
    if (reasons.isEmpty())
        reasons << QStringLiteral("the PDF writer (%1) is not installed").arg(QStringLiteral(KELDRA_PDF_WRITER_NAME));
    throwReportFailure(reasons.join(QStringLiteral("; ")));
}

const Writer &writer() {
    // A failed load throws out of the initialiser, so the next report tries again.
    static const Writer loaded = [] {
        Writer w;
        w.functions = loadWriter(writerCandidates());
        QString error;
        if (!w.functions->measureFonts(w.advances, error))
            throwReportFailure(error);
        return w;
    }();
    return loaded;
}

} // namespace keldra::pdf
