/*
 * Keeps the loaded controller packs in memory, answers lookups from them with the built-in tables
 * as fallback, and updates them from a library over HTTP. At start-up load() reads the pack
 * folder; later sync() fetches a manifest, downloads newer packs one by one and puts each on disk
 * before it goes into memory. Both paths end in _store(), which keeps one pack per model, so
 * lookups see a new pack as soon as it is stored. changed() tells observers when a load or sync
 * has finished. sync() is a coroutine that suspends at each download, so other code can run and
 * read the packs between its steps.
 */
#include "catalogue/controller_registry.h"

#include "base/disk_sync.h"
#include "catalogue/http_fetch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>


#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>

namespace keldra {

// The QtInfoMsg threshold leaves debug output off by default, and logLine() writes at debug level.
// The reasons for skipped packs therefore show only once a logging rule enables this category.
Q_LOGGING_CATEGORY(lcPacks, "keldra.packs", QtInfoMsg)

namespace {

using Json = nlohmann::ordered_json;

const QString packSuffix = QStringLiteral(".json");
const QString partSuffix = QStringLiteral(".part");

// The text goes through "%s" because file names and messages may contain percent signs, which
// would otherwise be read as format directives.
void logLine(const QString &line) { qCDebug(lcPacks, "%s", qUtf8Printable(line)); }

// Dividing as a double keeps fractions: 15000 ms gives "15 s" and 1500 ms gives "1.5 s".
QString secondsText(std::chrono::milliseconds duration) {
    return QString::number(static_cast<double>(duration.count()) / 1000.0) + QStringLiteral(" s");
}

// toHex() yields lowercase digits, so a digest compared with this result has to be lowercase too.
QString sha256Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Replaces the target in one step where the platform allows it, so that a reader never sees
// the pack missing; elsewhere the old file is removed first.
bool replaceFile(const QString &from, const QString &to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (std::rename(source.constData(), target.constData()) == 0)
        return true;
    // Reached when the direct rename fails, as it does on platforms that refuse an existing
    // target. Without a target there is nothing to clear out of the way, so the failure is simply
    // reported.
    return QFile::exists(to) && QFile::remove(to) && QFile::rename(from, to);
}

} // namespace

// The slug becomes part of a path in _writePack(), so a separator or a dot name could lead out of
// the pack folder: "../x" is refused for its slash, while "a..b" passes.
bool isPlainPackFileName(const QString &slug) {
    if (slug.isEmpty() || slug == QStringLiteral(".") || slug == QStringLiteral(".."))
        return false;
    for (const QChar c : slug) {
        // The backslash is refused on every platform, although only some treat it as a separator,
        // so a slug is judged the same everywhere. Control characters, including NUL and DEL, are
        // refused as well.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

ControllerRegistry::ControllerRegistry(QObject *parent) : QObject(parent) {}

ControllerRegistry::ControllerRegistry(QString packFolder, QObject *parent)
    : QObject(parent), _folderOverride(std::move(packFolder)) {}

ControllerRegistry::~ControllerRegistry() = default;

QString ControllerRegistry::packFolder() {
    // The path is worked out once and kept, but the folder is created again on each call if it has
    // gone missing meanwhile. A failed mkpath() leaves the path cached, so a later call can still
    // succeed.
    if (!_packDir) {
        QString folder;
        if (_folderOverride) {
            folder = *_folderOverride;
        } else {
            const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
            if (base.isEmpty())
                throw PackError(QStringLiteral("no application data folder"));
            folder = base + QStringLiteral("/packs");
        }
        _packDir = QDir::cleanPath(QDir(folder).absolutePath());
    }
    if (!QDir().mkpath(*_packDir))
        throw PackError(QStringLiteral("Cannot create folder '") + *_packDir + QLatin1Char('\''));
    return *_packDir;
}

// Must tolerate a missing or unreadable folder: both early returns log the reason and leave the
// packs as they were, without emitting changed(). Packs already in memory are not cleared first;
// files read here are merged over them.
void ControllerRegistry::load() {
    QString folder;
    try {
        folder = packFolder();
    } catch (const PackError &e) {
        logLine(QStringLiteral("pack load failed: ") + e.message());
        return;
    }
    const QDir dir(folder);
    if (!dir.isReadable()) {
        logLine(QStringLiteral("pack load failed: Cannot list folder '") + folder + QLatin1Char('\''));
        return;
    }
    // Hidden files count like any other; a name order keeps the outcome the same on every run.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // The suffix test is case-sensitive and also passes over "name.json.part", which an
        // interrupted _writePack() can leave behind.
        if (entry.isFile() && entry.filePath().endsWith(packSuffix))
            _loadFile(entry.filePath());
    }
    // Has to come after packFolder() succeeded above, because _loadLastSync() dereferences
    // _packDir without a check.
    _loadLastSync();
    Q_EMIT changed();
}

// Whatever is wrong with one file ends in the catch below as a log line, so the remaining files
// still load. With equal versions the later file name wins, since only a strictly older pack is
// turned away.
void ControllerRegistry::_loadFile(const QString &path) {
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw PackError(QStringLiteral("Cannot open file: ") + file.errorString());
        // Checked before readAll(), so an oversized file is not pulled into memory first.
        if (file.size() > maxFileBytes)
            throw PackError(QStringLiteral("the file is larger than %1 bytes").arg(maxFileBytes));
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw PackError(QStringLiteral("Cannot read file: ") + file.errorString());
        ControllerPack pack = ControllerPack::fromJsonText(bytes);
        // A sync only ever raises a model's version, so an older file left under another name
        // (a library that renamed its slug) must not take the newer pack's place.
        if (const ControllerPack *loaded = packFor(pack.model); loaded && loaded->version > pack.version)
            throw PackError(QStringLiteral("%1 version %2 is older than the loaded version %3")
                                .arg(pack.model)
                                .arg(pack.version)
                                .arg(loaded->version));
        _store(std::move(pack));
    } catch (const std::exception &e) {
        logLine(QStringLiteral("ignoring pack ") + path + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

// Replacing in place keeps a model's position in the list, and with it the precedence that
// modelForCode() gives to earlier packs. An append may reallocate the list, so pointers obtained
// from packFor() must not be used after this call.
void ControllerRegistry::_store(ControllerPack pack) {
    for (ControllerPack &loaded : _packs) {
        if (loaded.model == pack.model) {
            loaded = std::move(pack);
            return;
        }
    }
    _packs.append(std::move(pack));
}

// The pointer refers into _packs and is valid only until the list next changes; null means that no
// pack is loaded for the model.
const ControllerPack *ControllerRegistry::packFor(const QString &model) const {
    for (const ControllerPack &pack : _packs) {
        if (pack.model == model)
            return &pack;
    }
    return nullptr;
}

// A pack replaces the built-in list as a whole: a parameter the pack leaves out is not filled in
// from the built-in map.
QList<ParamDef> ControllerRegistry::paramsFor(const QString &model) const {
    if (const ControllerPack *pack = packFor(model))
        return pack->params;
    return builtinParamsFor(model);
}

std::optional<ParamDef> ControllerRegistry::param(const QString &model, int addr) const {
    const QList<ParamDef> params = paramsFor(model);
    for (const ParamDef &def : params) {
        // The same address can occur in another register space, so the address alone would not
        // identify a holding register.
        if (def.addr == addr && def.space == RegSpace::holding)
            return def;
    }
    return std::nullopt;
}

// If two packs claim the same code, the one stored first wins, and a pack's claim overrides the
// built-in table.
std::optional<QString> ControllerRegistry::modelForCode(int code) const {
    for (const ControllerPack &pack : _packs) {
        if (pack.detectCodes.contains(code))
            return pack.model;
    }
    return builtinModelForCode(code);
}

QStringList ControllerRegistry::models() const {
    QStringList keys = builtinModelKeys();
    for (const ControllerPack &pack : _packs) {
        if (!keys.contains(pack.model))
            keys.append(pack.model);
    }
    return keys;
}

QString ControllerRegistry::displayName(const QString &model) const {
    const ControllerPack *pack = packFor(model);
    return pack ? pack->displayName : model;
}

// ---- Last sync ----

void ControllerRegistry::_loadLastSync() {
    QFile file(QDir(*_packDir).filePath(lastSyncFileName.toString()));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    // The trim removes the newline that _saveLastSync() appends. Text that does not parse leaves
    // _lastSync unchanged.
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(file.readAll().trimmed()), Qt::ISODateWithMs);
    if (time.isValid())
        _lastSync = time.toLocalTime();
}

// A failure here is only logged, since the packs are already stored and the sync itself succeeded.
void ControllerRegistry::_saveLastSync() {
    if (!_lastSync)
        return;
    QString folder;
    try {
        folder = packFolder();
    } catch (const PackError &e) {
        logLine(QStringLiteral("last sync time not saved: ") + e.message());
        return;
    }
    // QSaveFile writes to a temporary file and replaces the old one on commit(), so a failed write
    // leaves the previous time readable.
    QSaveFile file(QDir(folder).filePath(lastSyncFileName.toString()));
    const QByteArray text = _lastSync->toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        logLine(QStringLiteral("last sync time not saved: ") + file.errorString());
}

// ---- Sync ----

QCoro::Task<QStringList> ControllerRegistry::sync(QString libraryAddress) {
    // The flag is tested and set with no suspension in between, so two calls cannot both get past
    // it. The address is taken by value because the coroutine may outlive the caller's string.
    if (_syncing)
        throw PackError(QStringLiteral("A sync is already running"));
    _syncing = true;
    QStringList stored;
    // The exception is held back so that success and failure share the same ending: the flag is
    // cleared first, then changed() is emitted, so a slot that asks isSyncing() already gets
    // false. Packs stored before a failure are announced this way too.
    std::exception_ptr failure;
    try {
        stored = co_await _sync(std::move(libraryAddress));
    } catch (const PackError &) {
        failure = std::current_exception();
    } catch (const std::exception &e) {
        // Every failure reaches the caller as one message it can show.
        failure = std::make_exception_ptr(PackError(QString::fromUtf8(e.what())));
    }
    _syncing = false;
    Q_EMIT changed();
    if (failure)
        std::rethrow_exception(failure);
    co_return stored;
}

QCoro::Task<QStringList> ControllerRegistry::_sync(QString libraryAddress) {
    QString base = libraryAddress;
    // Paths are joined with a slash below, so "host/lib//" is cut to "host/lib" to avoid doubled
    // slashes.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl baseUrl(base);
    const QString scheme = baseUrl.scheme().toLower();
    if (!baseUrl.isValid() || baseUrl.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        throw PackError(QLatin1Char('\'') + libraryAddress + QStringLiteral("' is not an http or https address"));

    // One client per sync; it goes, with its connections, when the sync ends.
    const std::unique_ptr<HttpFetcher> client = makeHttpFetcher();

    const QString manifestUrl = base + QStringLiteral("/manifest.json");
    const QByteArray manifestBytes = co_await _get(*client, manifestUrl);
    Json manifest;
    try {
        manifest = parseJsonText(manifestBytes);
    } catch (const PackError &e) {
        throw PackError(manifestUrl + QStringLiteral(": ") + e.message());
    }
    if (!manifest.is_object())
        throw PackError(manifestUrl + QStringLiteral(": not a JSON object"));

    const auto schemaFound = manifest.find("schemaVersion");
    const Json schema = schemaFound == manifest.end() ? Json() : *schemaFound;
    // The number must be an integer: 1.0 is refused with "manifest schema v1.0 is not v1", and a
    // missing key, held as null, reads "vnull".
    if (!schema.is_number_integer() || schema.get<std::int64_t>() != ControllerPack::schemaVersion)
        throw PackError(QStringLiteral("manifest schema v") + jsonValueText(schema) + QStringLiteral(" is not v") +
                        QString::number(ControllerPack::schemaVersion));

    const auto listFound = manifest.find("controllers");
    // A missing or null list counts as empty, so such a manifest ends in a successful sync that
    // stores nothing.
    const Json controllers = listFound == manifest.end() || listFound->is_null() ? Json::array() : *listFound;
    if (!controllers.is_array())
        throw PackError(manifestUrl + QStringLiteral(": \"controllers\" is not a list"));

    QStringList stored;
    for (const Json &entry : controllers) {
        if (!entry.is_object())
            continue;
        const auto text = [&entry](const char *key) {
            const auto found = entry.find(key);
            return found == entry.end() || found->is_null() ? QString() : jsonValueText(*found);
        };
        const QString model = text("model");
        const auto versionFound = entry.find("version");
        // An entry without a model or with a non-integer version, such as 2.0, is passed over;
        // problems found further down end the sync instead.
        if (model.isEmpty() || versionFound == entry.end() || !versionFound->is_number_integer())
            continue;
        // The parser holds non-negative integers as unsigned. A value above 9223372036854775807 is
        // clamped to that limit, as a plain cast would turn it negative and make it look old.
        const qint64 version = versionFound->is_number_unsigned()
                                   ? static_cast<qint64>(std::min<std::uint64_t>(versionFound->get<std::uint64_t>(),
                                                                                 std::numeric_limits<qint64>::max()))
                                   : versionFound->get<std::int64_t>();
        // Built-in lists count as version 0: an entry that is not newer than what is loaded is
        // skipped, for a built-in model without a pack too.
        const ControllerPack *loaded = packFor(model);
        // With version 3 loaded, an entry with 3 is skipped and one with 4 is downloaded. The
        // pointer is used only here, before the next suspension, during which the list could
        // change.
        if (loaded ? loaded->version >= version : (builtinModelKeys().contains(model) && version <= 0))
            continue;

        const QString url = text("url");
        if (url.isEmpty())
            throw PackError(model + QStringLiteral(": the manifest gives no url"));
        const QByteArray body = co_await _get(*client, base + QLatin1Char('/') + url);

        // The digest is taken over the raw bytes as received, before parsing. An entry that gives
        // no sha256 goes on without this comparison.
        const QString checksum = text("sha256");
        if (!checksum.isEmpty() && checksum != sha256Hex(body))
            throw PackError(model + QStringLiteral(": checksum mismatch"));

        Json document;
        try {
            document = parseJsonText(body);
        } catch (const PackError &e) {
            throw PackError(model + QStringLiteral(": ") + e.message());
        }
        ControllerPack pack = ControllerPack::fromJson(document);
        // _store() files the pack under its own model key, so a mismatch would replace a different
        // model than the one whose version was compared above.
        if (pack.model != model)
            throw PackError(model + QStringLiteral(": manifest and pack disagree on the model"));
        // Otherwise a stale pack file behind a raised manifest version would silently replace
        // a newer loaded pack.
        if (pack.version != version)
            throw PackError(model + QStringLiteral(": manifest and pack disagree on the version"));
        if (!isPlainPackFileName(pack.slug))
            throw PackError(model + QStringLiteral(": refused pack file name '") + pack.slug + QLatin1Char('\''));

        // Writing comes first: if it throws, memory still holds the previous pack. It also needs
        // the pack intact, and the next line moves it away. The downloaded bytes are stored
        // unchanged, so a later load() parses the same text.
        _writePack(pack, body);
        _store(std::move(pack));
        stored.append(model);
    }

    // Reached only when no entry threw, so a sync that fails halfway keeps the earlier time even
    // if it stored some packs.
    _lastSync = QDateTime::currentDateTime();
    _saveLastSync();
    co_return stored;
}

void ControllerRegistry::_writePack(const ControllerPack &pack, const QByteArray &bytes) {
    const QString folder = packFolder();
    const QString target = folder + QLatin1Char('/') + pack.slug + packSuffix;
    const QString part = target + partSuffix;
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw PackError(QStringLiteral("Cannot open file '") + part + QStringLiteral("': ") + file.errorString());
    // flush() hands Qt's buffer to the operating system; without it the disk sync that follows
    // could miss bytes still held in the process.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    // On the disk before it takes the pack's name: a rename that survives a power cut while the
    // bytes did not would leave an empty file in place of the pack that was there.
    const std::optional<QString> unsynced = written ? syncFileData(file.handle()) : std::nullopt;
    file.close();
    // The error state is read after close(), so that a failure while closing counts as well. The
    // reason is copied before the partial file is removed.
    if (!written || unsynced || file.error() != QFileDevice::NoError) {
        const QString reason = unsynced ? *unsynced : file.errorString();
        QFile::remove(part);
        throw PackError(QStringLiteral("Cannot write file '") + part + QStringLiteral("': ") + reason);
    }
    if (!replaceFile(part, target)) {
        QFile::remove(part);
        throw PackError(QStringLiteral("Cannot rename file to '") + target + QLatin1Char('\''));
    }
}

// The client is borrowed from _sync(), whose suspended frame keeps it alive while this coroutine
// waits.
QCoro::Task<QByteArray> ControllerRegistry::_get(HttpFetcher &client, QString url) {
    if (!QUrl(url).isValid())
        throw PackError(QLatin1Char('\'') + url + QStringLiteral("' is not a valid address"));
    // With the default time-out a request may stand idle for 15 s and take 60 s in total.
    const HttpLimits limits{_networkTimeout, _networkTimeout * wholeRequestFactor, maxFileBytes};
    const HttpAnswer answer = co_await client.get(url, limits);
    switch (answer.outcome) {
    case HttpAnswer::Outcome::NoCompleteResponse:
        throw PackError(url + QStringLiteral(": no complete response within ") + secondsText(limits.whole));
    case HttpAnswer::Outcome::TooLarge:
        throw PackError(url + QStringLiteral(": the response is larger than %1 bytes").arg(maxFileBytes));
    case HttpAnswer::Outcome::Stalled:
        throw PackError(url + QStringLiteral(": no response within ") + secondsText(limits.idle));
    case HttpAnswer::Outcome::Finished:
        break;
    }
    // Status 0 means that no HTTP status is at hand and leaves the verdict to the error text
    // below. Testing the status first makes a missing file read "returned HTTP 404" rather than
    // the network layer's wording.
    if (answer.status != 0 && answer.status != 200)
        throw PackError(url + QStringLiteral(" returned HTTP ") + QString::number(answer.status));
    if (!answer.error.isEmpty())
        throw PackError(url + QStringLiteral(": ") + answer.error);
    // Checked here so that the message can name the address the bad bytes came from.
    if (!isValidUtf8(answer.body))
        throw PackError(url + QStringLiteral(": the response is not valid UTF-8"));
    co_return answer.body;
}

} // namespace keldra
