#include "base/modules.h"

#include "build_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace keldra {

namespace {

Q_LOGGING_CATEGORY(lcModules, "keldra.modules", QtInfoMsg)

// A path with every link and ".." resolved, or empty when it does not exist.
QString realPath(const QString &path) {
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved))
        return {};
    return QFile::decodeName(resolved);
}

// The running program's real folder, from the kernel, so that it holds without an application
// object too and whatever link the program was started through.
QString programFolder() {
    const QString program = realPath(QStringLiteral("/proc/self/exe"));
    return program.isEmpty() ? QString() : QFileInfo(program).absolutePath();
}

// Why a file or folder with this status may not hold a module, or nullptr.
const char *statusRefusal(const struct stat &status) {
    if (status.st_uid != 0 && status.st_uid != ::geteuid())
        return "belongs to another user";
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return "can be changed by other users";
    return nullptr;
}

// Why the file at `path` may not be loaded (empty when it may), with its real path in `real`.
QString checkModuleFile(const QString &path, QString &real) {
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("not a full path");
    real = realPath(path);
    if (real.isEmpty())
        return QStringLiteral("not found");
    const QFileInfo info(real);
    // The folder is checked through the same handle the file is looked up in, so what was checked
    // is what holds the file.
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return QStringLiteral("its folder cannot be read: ") + QString::fromLocal8Bit(std::strerror(errno));
    struct stat folderStatus {};
    struct stat fileStatus {};
    QString refusal;
    if (::fstat(folder, &folderStatus) != 0 ||
        ::fstatat(folder, QFile::encodeName(info.fileName()).constData(), &fileStatus, AT_SYMLINK_NOFOLLOW) != 0)
        refusal = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(fileStatus.st_mode))
        refusal = QStringLiteral("not a regular file");
    else if (const char *file = statusRefusal(fileStatus))
        refusal = QStringLiteral("it ") + QLatin1String(file);
    else if (const char *held = statusRefusal(folderStatus))
        refusal = QStringLiteral("its folder ") + QLatin1String(held);
    ::close(folder);
    return refusal;
}

} // namespace

QString buildIdentity() { return QStringLiteral(KELDRA_BUILD_ID); }

QStringList moduleCandidatesFor(const QString &programFolder, const QString &fileName, const QString &fromProgramFolder) {
    QStringList candidates;
    if (programFolder.isEmpty())
        return candidates;
    candidates << QDir::cleanPath(programFolder + QLatin1Char('/') + fromProgramFolder);
    // Only a program of the build tree looks there: an installed one never depends on a folder of
    // the machine that built it.
    const QString tree = realPath(QStringLiteral(KELDRA_BUILD_TREE));
    if (!tree.isEmpty() && (programFolder + QLatin1Char('/')).startsWith(tree + QLatin1Char('/')))
        candidates << tree + QStringLiteral("/lib/") + fileName;
    return candidates;
}

QStringList moduleCandidates(const QString &fileName, const QString &fromProgramFolder) {
    return moduleCandidatesFor(programFolder(), fileName, fromProgramFolder);
}

QString moduleFileRefusal(const QString &path) {
    QString real;
    return checkModuleFile(path, real);
}

bool loadModuleEntry(const QStringList &candidates, const char *entryName, const QString &what,
                     const std::function<bool(void *entry)> &accept, QStringList &reasons) {
    reasons.clear();
    QString lastName;
    for (const QString &candidate : candidates) {
        lastName = QFileInfo(candidate).fileName();
        const auto refuse = [&](const QString &why) {
            qCWarning(lcModules).noquote() << QStringLiteral("refusing module ") + candidate + QStringLiteral(": ") + why;
            reasons << candidate + QStringLiteral(" is refused: ") + why;
        };
        if (QDir::isAbsolutePath(candidate) && !QFileInfo::exists(candidate))
            continue;
        QString real;
        if (const QString why = checkModuleFile(candidate, real); !why.isEmpty()) {
            refuse(why);
            continue;
        }
        // Kept loaded for the life of the process: what it hands out lives in it.
        void *handle = ::dlopen(QFile::encodeName(real).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *reason = ::dlerror();
            refuse(QString::fromLocal8Bit(reason ? reason : "it cannot be loaded"));
            continue;
        }
        // Its entry is not called before it has said which build it belongs to: a module of
        // another build may have been made from other types.
        const auto *build = static_cast<const char *>(::dlsym(handle, moduleBuildSymbol));
        void *entry = nullptr;
        if (!build)
            refuse(QStringLiteral("it is not a module of this program"));
        else if (const QString theirs = QString::fromUtf8(build); theirs != buildIdentity())
            refuse(QStringLiteral("it belongs to another build (%1; this program is %2)").arg(theirs, buildIdentity()));
        else if (!(entry = ::dlsym(handle, entryName)) || !accept(entry))
            refuse(QStringLiteral("it is not this build's ") + what);
        else
            return true;
        ::dlclose(handle);
    }
    if (reasons.isEmpty())
        reasons << (lastName.isEmpty() ? QStringLiteral("the %1 is not installed").arg(what)
                                       : QStringLiteral("the %1 (%2) is not installed").arg(what, lastName));
    return false;
}

} // namespace keldra
