#include "config/atomic_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace keldra {

namespace {

QString systemError(int number) { return QString::fromLocal8Bit(std::strerror(number)); }

} // namespace

FileWriteError::FileWriteError(QString message) : _message(std::move(message)), _utf8(_message.toUtf8()) {}

std::optional<QString> syncFolder(const QString &folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemError(errno);
    const int result = ::fsync(fd);
    const int number = errno;
    ::close(fd);
    if (result != 0 && number != EINVAL)
        return systemError(number);
    return std::nullopt;
}

void writeFileAtomically(const QString &path, const QByteArray &bytes) {
    const auto fail = [&path](const QString &reason) {
        throw FileWriteError(QStringLiteral("Could not write ") + QFileInfo(path).fileName() + QStringLiteral(": ") +
                             reason);
    };
    // QSaveFile writes beside the target and renames on commit; without the direct-write
    // fallback a folder that refuses new files fails instead of truncating the old file in place.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(reason);
    }
    // The commit syncs too but does not say when that failed; a full disk found only at the sync
    // (a thin or network volume), or a stick pulled, must not leave a file that only seems saved.
    if (::fsync(file.handle()) != 0) {
        const QString reason = systemError(errno);
        file.cancelWriting();
        fail(reason);
    }
    if (!file.commit())
        fail(file.errorString());
    // The new name must survive a power cut as well as the bytes.
    if (const auto reason = syncFolder(QFileInfo(path).absolutePath()))
        fail(*reason);
}

} // namespace keldra
