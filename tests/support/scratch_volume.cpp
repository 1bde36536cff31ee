/*
 * Builds a mounted file system with command-line tools and takes it apart again. The small kind is
 * a single tmpfs; the other stacks a tmpfs, an image file in it, a loop device on the image and an
 * ext2 mount on top. Members record which steps succeeded, and the destructor undoes those in
 * reverse, so a constructor that stopped halfway is cleaned up too. Commands go through _run,
 * which keeps the first error for whyNot().
 */
#include "scratch_volume.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

namespace keldra::test {

ScratchVolume::ScratchVolume(Kind kind, qint64 bytes) {
    if (::geteuid() != 0) {
        _error = QStringLiteral("mounting a scratch volume needs root");
        return;
    }
    if (!_dir.isValid()) {
        _error = QStringLiteral("no temporary folder");
        return;
    }
    _mount = _dir.filePath(QStringLiteral("volume"));
    QDir().mkpath(_mount);
    if (kind == Kind::small) {
        _mounted = _run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                  QStringLiteral("size=%1").arg(bytes), QStringLiteral("tmpfs"), _mount});
        _ready = _mounted;
        return;
    }
    _backing = _dir.filePath(QStringLiteral("backing"));
    QDir().mkpath(_backing);
    _backingMounted = _run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                     QStringLiteral("size=16m"), QStringLiteral("tmpfs"), _backing});
    if (!_backingMounted)
        return;
    // A sparse image: only what mkfs writes takes room in the tmpfs, the rest is taken on writeback.
    const QString image = _backing + QStringLiteral("/disk.img");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes)) {
        _error = QStringLiteral("cannot make the image: ") + file.errorString();
        return;
    }
    file.close();
    QString loop;
    // Blocks of a page each: a new data block always lands on a page of the image that mkfs left
    // out, never beside metadata on a page the tmpfs holds already.
    if (!_run(QStringLiteral("mkfs.ext2"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-b"),
                                            QStringLiteral("4096"), image}) ||
        !_run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, &loop))
        return;
    // losetup prints the device name with a line break. It is stored before the mount is tried, so
    // the device is detached even if that mount fails.
    _loop = loop.trimmed();
    _mounted = _run(QStringLiteral("mount"), {_loop, _mount});
    _ready = _mounted;
}

// The order matters: the ext2 mount holds the loop device, the loop device holds the image, and
// the image keeps the tmpfs busy.
ScratchVolume::~ScratchVolume() {
    if (_mounted)
        _run(QStringLiteral("umount"), {_mount});
    if (!_loop.isEmpty())
        _run(QStringLiteral("losetup"), {QStringLiteral("-d"), _loop});
    if (_backingMounted)
        _run(QStringLiteral("umount"), {_backing});
}

bool ScratchVolume::fillBacking() {
    // Only the syncFails kind sets _backing, so a small volume ends here.
    if (_backing.isEmpty())
        return false;
    // syncfs writes out the whole file system this folder lies on. Earlier data must reach the
    // image while the tmpfs still has room, or it would be lost to the full disk as well.
    const int fd = ::open(QFile::encodeName(_mount).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    QFile filler(_backing + QStringLiteral("/filler"));
    // Unbuffered, so that a full tmpfs shows in the result of the very write that hits it.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(64 * 1024, '\0');
    while (filler.write(block) == block.size()) {
    }
    // Then what is left, page by page, until not even one fits.
    const QByteArray page(4096, '\0');
    while (filler.write(page) == page.size()) {
    }
    return true;
}

bool ScratchVolume::_run(const QString &program, const QStringList &args, QString *out) {
    QProcess process;
    process.start(program, args);
    // waitForFinished() also returns false when the program never started, so this one test covers
    // a missing tool, a timeout, a crash and a non-zero exit.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Only the first failure is kept: it is the cause, and later ones may just follow from it.
        if (_error.isEmpty())
            _error = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(" failed: ") +
                     (process.error() == QProcess::FailedToStart ? process.errorString()
                                                                 : QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    if (out)
        *out = QString::fromLocal8Bit(process.readAllStandardOutput());
    return true;
}

} // namespace keldra::test
