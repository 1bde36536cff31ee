#include "base/atomic_file.h"

#include "base/disk_sync.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace keldra {

namespace {

// Writes every byte to the file; the system's reason when it could not. Written here rather than
// through QFileDevice, whose message for a write cut short by a full disk is "Unknown error".
std::optional<QString> writeAll(int fd, const QByteArray &bytes) {
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return systemErrorText(written < 0 ? errno : EIO);
        data += written;
        left -= written;
    }
    return std::nullopt;
}

} // namespace

FileWriteError::FileWriteError(QString message) : _message(std::move(message)), _utf8(_message.toUtf8()) {}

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
    if (const auto reason = writeAll(file.handle(), bytes)) {
        file.cancelWriting();
        fail(*reason);
    }
    // The commit syncs too but does not say when that failed; a full disk found only at the sync
    // (a thin or network volume), or a stick pulled, must not leave a file that only seems saved.
    if (const auto reason = syncFileData(file.handle())) {
        file.cancelWriting();
        fail(*reason);
    }
    if (!file.commit())
        fail(file.errorString());
    // The new name must survive a power cut as well as the bytes.
    if (const auto reason = syncFolder(QFileInfo(path).absolutePath()))
        fail(*reason);
}

} // namespace keldra
