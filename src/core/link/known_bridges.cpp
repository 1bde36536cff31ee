/*
 * Keeps a bounded list of Bluetooth bridges, newest first, in memory and in a JSON file. load()
 * fills the list from the file; remember() puts one device at the front, signals the change and
 * rewrites the whole file from memory. So load() has to come before the first remember(), or the
 * entries already on disk are overwritten. Errors while loading or saving end as logged warnings,
 * and the list in memory stays usable. The time functions at the end serve the file's lastSeen
 * text and a label relative to now.
 */
#include "link/known_bridges.h"

#include "base/atomic_file.h"
#include "base/json_nesting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace keldra {

Q_LOGGING_CATEGORY(lcBridges, "keldra.bridges")

namespace {

using Json = nlohmann::ordered_json;

const QString fileName = QStringLiteral("bridges.json");
const QString idPrefix = QStringLiteral("ble:");

// The text of a member, or empty when it is missing or not text.
QString textOf(const Json &object, const char *member) {
    const auto found = object.find(member);
    if (found == object.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

// Decides alone whether one entry is usable: an id of just "ble:" or a time that does not parse
// drops it, while a missing name is accepted as empty.
std::optional<KnownBridge> bridgeFrom(const Json &element) {
    if (!element.is_object())
        return std::nullopt;
    KnownBridge bridge;
    bridge.id = textOf(element, "id");
    if (!bridge.id.startsWith(idPrefix) || bridge.id.size() == idPrefix.size())
        return std::nullopt;
    const auto lastSeen = parseLastSeen(textOf(element, "lastSeen"));
    if (!lastSeen)
        return std::nullopt;
    bridge.lastSeen = *lastSeen;
    bridge.name = textOf(element, "name");
    return bridge;
}

} // namespace

KnownBridges::KnownBridges(QObject *parent) : QObject(parent) {}

KnownBridges::KnownBridges(QString folder, QObject *parent) : QObject(parent), _folder(std::move(folder)) {}

// Worked out at first use and then kept. It throws when there is no folder, so load() and _save()
// call it inside their try blocks.
QString KnownBridges::_path() {
    if (!_filePath) {
        const QString folder = _folder ? *_folder : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (folder.isEmpty())
            throw std::runtime_error("no application data folder");
        _filePath = QDir(folder).filePath(fileName);
    }
    return *_filePath;
}

void KnownBridges::load() {
    try {
        QFile file(_path());
        // No file yet is not an error: the list stays as it is, with no signal and no warning.
        if (!file.exists())
            return;
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        // readAll() returns whatever it got even when reading fails part way, so the error state
        // has to be tested afterwards.
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error(file.errorString().toStdString());

        // A view into bytes, not a copy: bytes must outlive the nesting check and the parse.
        const std::string_view text(bytes.constData(), size_t(bytes.size()));
        // The file is read at every start: a deeply nested one would overflow the stack in the
        // parser at every start, until someone removed it by hand.
        if (!jsonNestingWithin(text))
            throw std::runtime_error("the file nests more than " + std::to_string(maxJsonNesting) + " levels deep");
        const Json document = Json::parse(text);
        // end() also stands for a document that is not an object, so one test below refuses both
        // cases.
        const auto list = document.is_object() ? document.find("bridges") : document.end();
        if (list == document.end() || !list->is_array())
            throw std::runtime_error("the file holds no \"bridges\" list");

        QList<KnownBridge> loaded;
        // An unusable entry is skipped without costing the others.
        for (const Json &element : *list) {
            if (auto bridge = bridgeFrom(element))
                loaded.append(std::move(*bridge));
        }
        // Stable, so that entries of the same time keep the file's order.
        std::stable_sort(loaded.begin(), loaded.end(),
                         [](const KnownBridge &a, const KnownBridge &b) { return a.lastSeen > b.lastSeen; });
        // With the newest first, the first entry of an id is the one to keep. A at 10:00, B at
        // 09:00 and A at 08:00 leave A at 10:00 and B.
        QList<KnownBridge> kept;
        for (const KnownBridge &bridge : std::as_const(loaded)) {
            const bool duplicate =
                std::any_of(kept.cbegin(), kept.cend(), [&](const KnownBridge &k) { return k.id == bridge.id; });
            if (!duplicate && kept.size() < maxEntries)
                kept.append(bridge);
        }
        // Reached only when everything above succeeded; an exception leaves the previous list
        // untouched and unannounced.
        _bridges = std::move(kept);
        Q_EMIT changed();
    } catch (const std::exception &e) {
        qCWarning(lcBridges, "%s",
                  qUtf8Printable(QStringLiteral("bridge list load failed: ") + QString::fromUtf8(e.what())));
    }
}

void KnownBridges::remember(const SerialDeviceInfo &info) {
    if (!info.bleAddress())
        return;
    // Removing before prepending moves a known bridge to the front with its current name and time,
    // instead of listing it twice.
    _bridges.removeIf([&](const KnownBridge &b) { return b.id == info.id(); });
    _bridges.prepend({info.id(), info.name(), QDateTime::currentDateTime()});
    if (_bridges.size() > maxEntries)
        _bridges.resize(maxEntries);
    // Signalled before saving, so listeners learn of the new entry even if the write fails.
    Q_EMIT changed();
    _save();
}

void KnownBridges::_save() {
    try {
        const QString path = _path();
        const QString folder = QFileInfo(path).absolutePath();
        // mkpath() also succeeds when the folder already exists.
        if (!QDir().mkpath(folder))
            throw std::runtime_error((QStringLiteral("cannot create ") + folder).toStdString());

        Json list = Json::array();
        for (const KnownBridge &bridge : std::as_const(_bridges)) {
            Json entry = Json::object();
            entry["id"] = bridge.id.toStdString();
            entry["name"] = bridge.name.toStdString();
            entry["lastSeen"] = formatLastSeen(bridge.lastSeen).toStdString();
            list.push_back(std::move(entry));
        }
        Json document = Json::object();
        document["bridges"] = std::move(list);
        // The replace handler puts a substitute character in place of invalid UTF-8, where the
        // default would throw and lose the save.
        const std::string text = document.dump(-1, ' ', false, Json::error_handler_t::replace);

        // Written beside the old file, synced and moved over it, like every file the program keeps:
        // a failed write or a lost power never leaves half a list.
        writeFileAtomically(path, QByteArray(text.data(), qsizetype(text.size())));
    } catch (const std::exception &e) {
        qCWarning(lcBridges, "%s",
                  qUtf8Printable(QStringLiteral("bridge list save failed: ") + QString::fromUtf8(e.what())));
    }
}

// No UTC offset is written: remember() passes local time, and parseLastSeen() reads the text back
// as local time.
QString formatLastSeen(const QDateTime &time) {
    // QDateTime keeps milliseconds only, so the microsecond digits are never written.
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

std::optional<QDateTime> parseLastSeen(const QString &text) {
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,6}))?$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    // The pattern checks only the number of digits; month 13 or hour 25 gets through it and is
    // refused by isValid() below.
    const QDate date(number(1), number(2), number(3));
    // Milliseconds are the first three fraction digits; further ones (microseconds) are below
    // what QDateTime holds and are dropped.
    const int millis = (match.captured(7) + QStringLiteral("00")).left(3).toInt();
    // A fraction of ".5" is padded to "500" and gives 500 ms, ".123456" gives 123, and none gives
    // 0.
    const QTime time(number(4), number(5), number(6), millis);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime result(date, time);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

// Divisions round down, so 119 seconds is "1 min ago". A time later than now gives a negative span
// and reads "just now".
QString lastSeenLabel(const QDateTime &time, const QDateTime &now) {
    constexpr qint64 minute = 60 * 1000;
    constexpr qint64 hour = 60 * minute;
    constexpr qint64 day = 24 * hour;
    const qint64 elapsed = time.msecsTo(now);
    if (elapsed < minute)
        return QStringLiteral("just now");
    if (elapsed < hour)
        return QStringLiteral("%1 min ago").arg(elapsed / minute);
    if (elapsed < day)
        return QStringLiteral("%1 h ago").arg(elapsed / hour);
    // Counts spans of 24 hours, not calendar days: 47 hours is still "yesterday", 48 hours is "2
    // days ago", and 23 hours stays in hours even across midnight.
    if (elapsed / day == 1)
        return QStringLiteral("yesterday");
    return QStringLiteral("%1 days ago").arg(elapsed / day);
}

} // namespace keldra
