/*
 * Flushes file data and folder entries to disk through POSIX calls, returning nothing on success
 * and the system's error text on failure.
 */
#include "base/disk_sync.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace keldra {

QString systemErrorText(int number) { return QString::fromLocal8Bit(std::strerror(number)); }

std::optional<QString> syncFileData(int fd) {
    int result = 0;
    do {
        // A signal can interrupt the sync, so EINTR tries it again.
        result = ::fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return systemErrorText(errno);
    return std::nullopt;
}

std::optional<QString> syncFolder(const QString &folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemErrorText(errno);
    const int result = ::fsync(fd);
    // Saved before close, which may overwrite errno.
    const int number = errno;
    ::close(fd);
    if (result != 0 && number != EINVAL)
        return systemErrorText(number);
    return std::nullopt;
}

} // namespace keldra
