#pragma once
// A file system mounted for one test, to meet a full disk for real instead of pretending:
//   small      a tmpfs of a given size: writes past it fail with "No space left on device";
//   syncFails  an ext2 volume on a loop device whose backing file lies in a tmpfs that fillBacking()
//              fills up. Writes still land in the page cache and succeed; the sync that sends new
//              data to the device fails with "No space left on device", as on a thin-provisioned or
//              network volume that ran out of space, or a USB stick pulled out. (ext2: without a
//              journal to abort, renames and folder syncs still work, so only the data sync fails.)
// Mounting needs root and mount, losetup and mkfs.ext2; whyNot() says what was missing, for a
// test to skip. Everything is unmounted, detached and removed when the object goes.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace keldra::test {

class ScratchVolume {
public:
    enum class Kind { small, syncFails };
    ScratchVolume(Kind kind, qint64 bytes);
    ~ScratchVolume();
    ScratchVolume(const ScratchVolume &) = delete;
    ScratchVolume &operator=(const ScratchVolume &) = delete;

    bool isReady() const { return _ready; }
    QString whyNot() const { return _error; }
    // The mounted folder.
    QString path() const { return _mount; }
    QString filePath(const QString &name) const { return _mount + QLatin1Char('/') + name; }

    // syncFails: syncs what the volume holds so far, then fills the backing store: from now on
    // every sync of new data fails.
    bool fillBacking();

private:
    bool _run(const QString &program, const QStringList &args, QString *out = nullptr);

    QTemporaryDir _dir;
    QString _backing; // syncFails: the tmpfs holding the image
    QString _mount;
    QString _loop;
    bool _backingMounted = false;
    bool _mounted = false;
    bool _ready = false;
    QString _error;
};

} // namespace keldra::test
