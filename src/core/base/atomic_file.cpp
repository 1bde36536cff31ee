#include "base/atomic_file.h"

#include <QFileInfo>
#include <QSaveFile>

#include <utility>

namespace keldra {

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
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(reason);
    }
    if (!file.commit())
        fail(file.errorString());
}

} // namespace keldra
