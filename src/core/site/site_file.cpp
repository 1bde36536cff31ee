/*
 * Keeps the slave list of each bus as a small JSON file and reads it back. siteAdapterKey turns a
 * device into a key, pathFor turns the key into a file name, and the exact key is also written
 * inside the file, so that load and save can tell whose site it is. load does more than read: it
 * renames a damaged file aside, and when there is none under the current name it takes over one
 * kept under the earlier name. Callers therefore have to use the same key for loading and saving.
 */
#include "site/site_file.h"

#include "base/atomic_file.h"
#include "base/diagnostics.h"
#include "link/port_access.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace keldra {

using Json = nlohmann::ordered_json;

namespace {

constexpr const char *kind = "keldra-site";
// 262144 bytes, compared with the size on disk before anything is read, so that an oversized file
// is not pulled into memory.
constexpr qint64 maxFileBytes = 256 * 1024;

std::string utf8(const QString &text) { return text.toStdString(); }

// The key's readable part: letters, digits, '-', '_' and '.' kept, everything else (a slash, a
// colon of a Bluetooth address) as '_', and never a name that climbs out of the folder.
QString readablePart(const QString &key, qsizetype longest) {
    // Only ASCII letters and digits pass, so one character is one byte in the name. "../x" first
    // becomes ".._x", then "_._x" once the leading dot is replaced; an empty key becomes "_".
    QString name;
    for (const QChar c : key) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'-' || c == u'_' || c == u'.';
        name.append(plain ? c : QChar(u'_'));
    }
    while (name.startsWith(u'.'))
        name[0] = u'_';
    if (name.isEmpty())
        name = QStringLiteral("_");
    return name.left(longest);
}

// The readable part alone maps many keys to one name ("/dev/a:b" and "/dev/a_b", two long keys
// alike in their first characters): a hash of the exact key keeps each adapter's file its own.
QString fileNameFor(const QString &key) {
    // 16 hex digits are 64 bits of the hash. The name has at most 160 + 1 + 16 + 5 = 182
    // characters, which leaves room for the ending of a file set aside. Changing the length or the
    // hash would make load miss the files already saved.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return readablePart(key, 160) + u'-' + QString::fromLatin1(digest) + QStringLiteral(".json");
}

// The name earlier builds kept a site under; read once for its own key and saved anew.
QString earlierFileNameFor(const QString &key) { return readablePart(key, 180) + QStringLiteral(".json"); }

// The adapter a site file says it belongs to, or nothing when it says none.
std::optional<QString> storedAdapter(const QByteArray &bytes) {
    try {
        const Json root = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, true, false);
        // The key is tested before it is read, because reading a missing key of a const object is
        // undefined in nlohmann::json.
        if (root.is_object() && root.contains("adapter") && root["adapter"].is_string())
            return QString::fromStdString(root["adapter"].get<std::string>());
    } catch (const Json::exception &) {
    }
    return std::nullopt;
}

} // namespace

// The length counts UTF-16 units, so a character outside the basic plane takes two of the 40.
// Format characters such as a zero-width joiner are refused along with tabs and line breaks; the
// two separators have categories of their own and need their own test. An empty label passes.
std::optional<QString> siteLabelRefusal(const QString &label) {
    if (label.size() > maxSiteLabelLength)
        return QStringLiteral("A label has at most %1 characters").arg(maxSiteLabelLength);
    for (const QChar c : label) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return QStringLiteral("A label cannot hold control characters");
    }
    return std::nullopt;
}

std::optional<QString> siteSlaveRefusal(int slave) {
    if (slave < 1 || slave > 247)
        return QStringLiteral("A slave address is 1 to 247");
    return std::nullopt;
}

// The first match wins: Bluetooth address, stable name of the path, stable name of what the path
// links to, then the path itself. Upper case gives one key for an address however it was typed. A
// different result for the same adapter would leave its saved site unfound.
QString siteAdapterKey(const SerialDeviceInfo &device, const QMap<QString, QString> &byId) {
    if (device.bleAddress())
        return QStringLiteral("ble:") + device.bleAddress()->toUpper();
    const QString path = device.path().value_or(device.id());
    if (const auto it = byId.constFind(path); it != byId.cend())
        return it.value();
    // A link to the node ("/dev/my-adapter" made by a udev rule) names the same adapter.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != path)
        if (const auto it = byId.constFind(canonical); it != byId.cend())
            return it.value();
    // A by-id name given directly, a pseudo-terminal or a file: its own path.
    return path;
}

QString siteAdapterKey(const SerialDeviceInfo &device) {
    if (device.bleAddress())
        return siteAdapterKey(device, {});
    return siteAdapterKey(device, serialByIdNames());
}

SiteFile::SiteFile(QString folder) : _folder(std::move(folder)) {}

QString SiteFile::_folderPath() const {
    return _folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/sites")
                             : _folder;
}

QString SiteFile::pathFor(const QString &adapterKey) const { return _folderPath() + u'/' + fileNameFor(adapterKey); }

// Checks nothing itself: an address of 0 or a slave listed twice would be written as given, and
// decode would then refuse the whole file. Callers check their entries first.
QByteArray SiteFile::encode(const QString &adapterKey, const QList<SiteSlave> &slaves) {
    Json root = Json::object();
    root["kind"] = kind;
    root["format"] = siteFileFormat;
    root["adapter"] = utf8(adapterKey);
    Json list = Json::array();
    for (const SiteSlave &s : slaves) {
        Json entry = Json::object();
        entry["slave"] = s.slave;
        entry["label"] = utf8(s.label);
        list.push_back(entry);
    }
    root["slaves"] = list;
    return QByteArray::fromStdString(root.dump(2) + "\n");
}

// One bad entry refuses the whole file instead of being skipped, since the next save would drop it
// without a word. The reasons are worded to follow "was not used: " in load's message.
QList<SiteSlave> SiteFile::decode(const QByteArray &bytes) {
    Json root;
    try {
        root = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, true, false);
    } catch (const Json::exception &) {
        throw std::runtime_error("it is not readable JSON");
    }
    if (!root.is_object() || !root.contains("kind") || root["kind"] != kind)
        throw std::runtime_error("it is not a site file");
    // The integer test matters because nlohmann::json compares numbers across types: 1.0 would
    // otherwise equal 1.
    if (!root.contains("format") || !root["format"].is_number_integer() || root["format"] != siteFileFormat)
        throw std::runtime_error("it is of a format this version does not read");
    if (!root.contains("slaves") || !root["slaves"].is_array())
        throw std::runtime_error("it holds no list of slaves");
    QList<SiteSlave> slaves;
    for (const Json &entry : root["slaves"]) {
        if (!entry.is_object() || !entry.contains("slave") || !entry["slave"].is_number_integer())
            throw std::runtime_error("a slave in it has no address");
        // Read as 64 bits so that the range check sees the real number: 4294967297 cut down to 32
        // bits would be 1 and pass.
        const qint64 address = entry["slave"].get<qint64>();
        if (address < 1 || address > 247)
            throw std::runtime_error("a slave address in it is not 1 to 247");
        QString label;
        if (entry.contains("label")) {
            if (!entry["label"].is_string())
                throw std::runtime_error("a label in it is not text");
            label = QString::fromStdString(entry["label"].get<std::string>());
            if (siteLabelRefusal(label))
                throw std::runtime_error("a label in it is too long or holds control characters");
        }
        for (const SiteSlave &seen : slaves) {
            if (seen.slave == int(address))
                throw std::runtime_error("it names a slave twice");
        }
        slaves.append({int(address), label});
    }
    // The file may list slaves in any order, but the site monitor takes the list over unsorted and
    // searches it with upper_bound, which needs ascending addresses.
    std::sort(slaves.begin(), slaves.end(), [](const SiteSlave &a, const SiteSlave &b) { return a.slave < b.slave; });
    return slaves;
}

SiteLoad SiteFile::load(const QString &adapterKey) const {
    const QString path = pathFor(adapterKey);
    QFile file(path);
    if (!file.exists())
        return _loadEarlier(adapterKey);
    QString reason;
    QList<SiteSlave> slaves;
    // Too large or undecodable ends in setting the file aside below. A file that cannot be opened
    // returns at once and stays in place, as its content may be good.
    if (file.size() > maxFileBytes) {
        reason = QStringLiteral("it is too large");
    } else if (!file.open(QIODevice::ReadOnly)) {
        return {{}, QStringLiteral("The site file ") + path + QStringLiteral(" could not be read: ") + file.errorString()};
    } else {
        try {
            const QByteArray bytes = file.readAll();
            slaves = decode(bytes);
            const auto owner = storedAdapter(bytes);
            // A file that names no adapter differs from any key too, and is reported as "none
            // named".
            if (owner != adapterKey) {
                // Another adapter's site (copied here by hand, say): not this bus's slaves, and
                // not ours to move or overwrite.
                qCWarning(lcLink).noquote() << "site file" << path << "belongs to another adapter";
                return {{}, QStringLiteral("The site file ") + path +
                                QStringLiteral(" was not used: it is the site of another adapter (") +
                                owner.value_or(QStringLiteral("none named")) + u')'};
            }
            return {slaves, {}};
        } catch (const std::exception &e) {
            reason = QString::fromUtf8(e.what());
        }
        file.close();
    }
    // Kept for whoever wants to look at it; the site starts empty.
    const QString aside =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString where = aside;
    // Two files set aside within one second would get the same name, so "-2" to "-99" are tried.
    // QFile::rename does not replace an existing file: if all are taken it fails, and the message
    // says so.
    for (int n = 2; QFile::exists(where) && n < 100; ++n)
        where = aside + u'-' + QString::number(n);
    if (!QFile::rename(path, where))
        where.clear();
    qCWarning(lcLink).noquote() << "site file" << path << "set aside:" << reason;
    QString message = QStringLiteral("The site file ") + path + QStringLiteral(" was not used: ") + reason;
    message += where.isEmpty() ? QStringLiteral(" (it could not be moved aside)")
                               : QStringLiteral(" — kept as ") + QFileInfo(where).fileName();
    return {{}, message};
}

SiteLoad SiteFile::_loadEarlier(const QString &adapterKey) const {
    const QString earlier = _folderPath() + u'/' + earlierFileNameFor(adapterKey);
    QFile file(earlier);
    if (!file.exists() || file.size() > maxFileBytes || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    file.close();
    if (storedAdapter(bytes) != adapterKey)
        return {}; // another adapter's, under the name both shared: left where it is
    QList<SiteSlave> slaves;
    try {
        slaves = decode(bytes);
    } catch (const std::exception &) {
        return {}; // left for whoever wants to look at it; the new name starts empty
    }
    // If saving fails, the slaves are still returned and the earlier file stays, so the next load
    // tries again. Once the new file exists, load finds it and no longer comes here.
    try {
        save(adapterKey, slaves);
        QFile::remove(earlier); // saved under its new name first
    } catch (const FileWriteError &e) {
        qCWarning(lcLink).noquote() << "site file" << earlier << "not saved under its new name:" << e.message();
    }
    return {slaves, {}};
}

void SiteFile::save(const QString &adapterKey, const QList<SiteSlave> &slaves) const {
    const QString path = pathFor(adapterKey);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw FileWriteError(QStringLiteral("Could not create the folder of ") + path);
    QFile existing(path);
    // Looks at the owner before replacing anything, because the write below puts the new list in
    // place of the whole file. A missing file does not open and goes straight to the write.
    if (existing.size() <= maxFileBytes && existing.open(QIODevice::ReadOnly)) {
        if (const auto owner = storedAdapter(existing.readAll()); owner && *owner != adapterKey)
            throw FileWriteError(QStringLiteral("The site file ") + path +
                                 QStringLiteral(" holds the site of another adapter: it was not overwritten"));
    }
    writeFileAtomically(path, encode(adapterKey, slaves));
}

} // namespace keldra
