#pragma once
// The one object that answers which parameters a model has: the packs of the pack folder merged
// over the built-in maps. The program creates one and hands it to whoever needs it.

#include "catalogue/controller_packs.h"
#include "catalogue/register_metadata.h"

#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace keldra {

class HttpFetcher;

Q_DECLARE_LOGGING_CATEGORY(lcPacks)

// A pack of the manifest that the sync did not store, and why.
struct PackRefusal {
    QString model;
    QString reason;

    bool operator==(const PackRefusal &) const = default;
};

// What one sync did, in manifest order.
struct SyncSummary {
    QStringList stored;         // the models added or updated
    QList<PackRefusal> refused; // the models whose pack was left out

    bool operator==(const SyncSummary &) const = default;
};

// "Not stored: " + model + ": " + reason.
QString refusalText(const PackRefusal &refusal);
// One line each: "Added or updated: " + the stored models when there are any, then a refusalText
// per refusal; "Already up to date" when the sync neither stored nor refused anything.
QString syncSummaryText(const SyncSummary &summary);

class ControllerRegistry : public QObject {
    Q_OBJECT
public:
    // A request that makes no progress (no connection, no header, no body bytes) for this long fails.
    static constexpr std::chrono::milliseconds defaultNetworkTimeout{15000};
    // A single request may take at most this many times the network time-out in all, so that a
    // server trickling bytes cannot hold a sync open for ever.
    static constexpr int wholeRequestFactor = 4;
    // Pack files and manifests are small; anything larger is refused rather than held in memory.
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    // Next to the packs; not a ".json" file, so it is never read as one.
    static constexpr QStringView lastSyncFileName = u".last-sync";

    // The pack folder is the application-support folder + "/packs", found at first use.
    explicit ControllerRegistry(QObject *parent = nullptr);
    // The pack folder is packFolder (created when missing).
    explicit ControllerRegistry(QString packFolder, QObject *parent = nullptr);
    ~ControllerRegistry() override;

    // Reads every "*.json" file of the pack folder. Never fails: bad files are skipped and logged.
    void load();

    // The pack's list when a pack for the model is loaded, else the built-in list, else empty.
    QList<ParamDef> paramsFor(const QString &model) const;
    // The first holding-register definition of paramsFor(model) at that address.
    std::optional<ParamDef> param(const QString &model, int addr) const;
    // Packs first, in load order, then the built-in detection table.
    std::optional<QString> modelForCode(int code) const;
    // Built-in keys in catalogue order, then the keys of packs for models that are not built in.
    QStringList models() const;
    QString displayName(const QString &model) const;

    // Loaded packs in the order they were first stored; one per model.
    const QList<ControllerPack> &packs() const { return _packs; }
    const ControllerPack *packFor(const QString &model) const;
    // A register of a built-in map that sets off an action (a factory reset, wiping an energy
    // counter, the run hour or a log) instead of holding a setting: written only when asked for
    // on its own, never taken from a file, and its read-back is reported, not judged.
    bool isCommand(const QString &model, const ParamDef &def) const;
    // When the last successful sync ended (kept in a small file next to the packs).
    std::optional<QDateTime> lastSync() const { return _lastSync; }

    // The pack folder, created with its parents when missing. Throws PackError when there is none.
    QString packFolder();

    // Downloads the library's manifest and every pack newer than the loaded one, storing each
    // as it passes its checks. A pack whose file name already holds another model's pack is not
    // stored and is named in the summary with the reason; the sync goes on with the next one.
    // Throws PackError with the first other problem; packs stored before it stay. Observers are
    // notified at the end either way. One sync at a time; the registry must outlive it.
    QCoro::Task<SyncSummary> sync(QString libraryAddress);
    bool isSyncing() const { return _syncing; }

    std::chrono::milliseconds networkTimeout() const { return _networkTimeout; }
    void setNetworkTimeout(std::chrono::milliseconds timeout) { _networkTimeout = timeout; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<SyncSummary> _sync(QString libraryAddress);
    QCoro::Task<QByteArray> _get(HttpFetcher &client, QString url);
    void _loadFile(const QString &path);
    void _store(ControllerPack pack);
    std::optional<QString> _modelInPackFile(const QString &path) const;
    void _loadLastSync();
    void _saveLastSync();

    std::optional<QString> _folderOverride;
    std::optional<QString> _packDir;
    QList<ControllerPack> _packs;
    std::optional<QDateTime> _lastSync;
    std::chrono::milliseconds _networkTimeout = defaultNetworkTimeout;
    bool _syncing = false;
};

// True for a slug that can only name a file directly inside the pack folder.
bool isPlainPackFileName(const QString &slug);

} // namespace keldra
