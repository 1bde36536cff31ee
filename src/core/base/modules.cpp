#include "base/modules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace keldra {

namespace {

// The program's own folder from the kernel, so that it holds without an application object too.
QString programFolder() {
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return program.isEmpty() ? QString() : QFileInfo(program).absolutePath();
}

} // namespace

QStringList moduleCandidates(const QString &fileName, const QString &fromProgramFolder, const QString &buildPath) {
    QStringList candidates;
    const QString folder = programFolder();
    if (!folder.isEmpty())
        candidates << QDir::cleanPath(folder + QLatin1Char('/') + fromProgramFolder);
    if (!buildPath.isEmpty())
        candidates << buildPath;
    candidates << fileName;
    return candidates;
}

bool loadModuleEntry(const QStringList &candidates, const char *entryName, const QString &what,
                     const std::function<bool(void *entry)> &accept, QStringList &reasons) {
    reasons.clear();
    for (const QString &candidate : candidates) {
        if (candidate.contains(QLatin1Char('/')) && !QFileInfo(candidate).isFile())
            continue;
        // Kept loaded for the life of the process: what it hands out lives in it.
        void *handle = dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *reason = dlerror();
            reasons << QString::fromLocal8Bit(reason ? reason : "cannot be loaded");
            continue;
        }
        void *entry = dlsym(handle, entryName);
        if (entry && accept(entry))
            return true;
        reasons << candidate + QStringLiteral(" is not this version's ") + what;
        dlclose(handle);
    }
    if (reasons.isEmpty() && !candidates.isEmpty())
        reasons << QStringLiteral("the %1 (%2) is not installed").arg(what, QFileInfo(candidates.last()).fileName());
    return false;
}

} // namespace keldra
