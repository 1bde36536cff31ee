#pragma once
// The slaves of one bus, with a label each ("Cold room 2"), kept per adapter in the program's data
// folder ("sites/<adapter>-<hash>.json") so that connecting the same adapter again brings its site back.
// A file that cannot be read as a site is set aside beside itself, never deleted, and said so.

#include "link/link_types.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace keldra {

struct SiteSlave {
    int slave = 0;  // 1…247
    QString label;  // may be empty
    bool operator==(const SiteSlave &) const = default;
};

// What a load found: the slaves (address order) and, when the file was damaged or not a site
// file, the message to show (the file has then been renamed aside and the list is empty).
struct SiteLoad {
    QList<SiteSlave> slaves;
    QString error;
};

inline constexpr int siteFileFormat = 1;
inline constexpr qsizetype maxSiteLabelLength = 40;

// Why a label cannot be kept (too long, control characters), or nothing. Labels come from a
// keyboard, a command line or a file: all outside input.
std::optional<QString> siteLabelRefusal(const QString &label);
// Why a slave address cannot be on a site (outside 1…247), or nothing.
std::optional<QString> siteSlaveRefusal(int slave);

// The name an adapter's site is kept under: a USB adapter's stable /dev/serial/by-id name (the
// device node changes with the plugging order), a pseudo-terminal's or file's path, a Bluetooth
// bridge's address. `byId` maps device nodes to their stable names (serialByIdNames()).
QString siteAdapterKey(const SerialDeviceInfo &device, const QMap<QString, QString> &byId);
QString siteAdapterKey(const SerialDeviceInfo &device);

class SiteFile {
public:
    // The files live in `folder`; empty: "sites" in the application's data folder.
    explicit SiteFile(QString folder = {});

    // The file of an adapter: its key made safe as a file name (the key is outside input), with a
    // short hash of the exact key so that no two adapters share one.
    QString pathFor(const QString &adapterKey) const;
    // A missing file is an empty site without an error. A file that names another adapter is not
    // used (and said so); one an earlier build kept under the key's bare name is read and saved
    // under the new one.
    SiteLoad load(const QString &adapterKey) const;
    // Writes the whole list atomically (the folder is created when missing). Throws FileWriteError,
    // also when the file there holds another adapter's site.
    void save(const QString &adapterKey, const QList<SiteSlave> &slaves) const;

    // The bytes of a site file, and their reading (throws std::runtime_error with the reason).
    static QByteArray encode(const QString &adapterKey, const QList<SiteSlave> &slaves);
    static QList<SiteSlave> decode(const QByteArray &bytes);

private:
    QString _folderPath() const;
    SiteLoad _loadEarlier(const QString &adapterKey) const;

    QString _folder;
};

} // namespace keldra
