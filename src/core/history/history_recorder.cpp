/*
 * Takes samples and events from the recorder's thread to a worker on a thread of its own, which
 * alone holds the database connection. HistoryRecorder only posts calls; HistoryWorker queues what
 * arrives, and a repeating timer writes the queue in one transaction, while a second timer folds,
 * prunes and ends periods left open by programs that are gone. The queue is emptied only after its
 * transaction succeeded, so a failure leads to a later retry. The worker must be started on its
 * thread and finished there before the thread ends.
 */
#include "history/history_recorder.h"

#include "base/diagnostics.h"
#include "history/history_codec.h"
#include "history/history_db.h"
#include "history/history_writer.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>

#include <optional>

namespace keldra {

using namespace history;

// The recorder's side on its own thread: the queue, the connection and the open runs.
class HistoryWorker : public QObject {
public:
    HistoryWorker(HistoryRecorder *recorder, HistoryRecorder::Options options)
        : _recorder(recorder), _options(std::move(options)) {}

    // Runs on the worker's thread rather than in the constructor, because a QTimer must be started
    // and stopped on the thread it belongs to.
    void start() {
        _commitTimer = new QTimer(this);
        connect(_commitTimer, &QTimer::timeout, this, [this] { commit(); });
        _commitTimer->start(_options.commitEvery);
        _maintainTimer = new QTimer(this);
        _maintainTimer->setSingleShot(true);
        connect(_maintainTimer, &QTimer::timeout, this, [this] { maintain(); });
        _maintainTimer->start(_options.maintainEvery);
    }

    void add(QList<HistorySample> samples) {
        for (HistorySample &sample : samples)
            _samples.append(std::move(sample));
        // The oldest go first: with 200000 queued and 32 more arriving, the first 32 are removed
        // and counted. Events have no such limit.
        if (_samples.size() > _options.maxPending) {
            const qsizetype over = _samples.size() - _options.maxPending;
            _samples.remove(0, over);
            _dropped += over;
        }
    }
    void add(HistoryEvent event) { _events.append(std::move(event)); }

    // True when nothing is left queued.
    bool commit() {
        if (_samples.isEmpty() && _events.isEmpty())
            return true;
        if (!_open())
            return false;
        // What the runs and series were before: a transaction that fails leaves them as they were.
        const QHash<qint64, RawChunk> runs = _runs;
        const QHash<QString, qint64> ids = _ids;
        try {
            _db->begin();
            QList<qint64> touched;
            for (const HistorySample &sample : std::as_const(_samples)) {
                const qint64 id = _sourceId(sample.key);
                auto run = _runs.find(id);
                // A run takes samples until it refuses one, and that sample opens the next run.
                // The old run needs writing here only if this commit added to it; otherwise an
                // earlier commit has written it.
                if (run == _runs.end() || !run->accepts(sample.time)) {
                    // The run this one follows is complete: written as it stands now.
                    if (run != _runs.end() && touched.contains(id))
                        _db->putRaw(id, *run);
                    run = _runs.insert(id, RawChunk(sample.key.channels, sample.time));
                }
                run->append(sample.time, sample.values);
                if (!touched.contains(id))
                    touched.append(id);
            }
            // A run stays open across commits and is handed over whole each time it has grown.
            // Each touched id has a run, so the fallback value is not used.
            for (const qint64 id : std::as_const(touched))
                _db->putRaw(id, _runs.value(id, RawChunk({}, 0)));
            for (const HistoryEvent &event : std::as_const(_events))
                _db->addEvent(event);
            _db->beat(QDateTime::currentMSecsSinceEpoch());
            _db->commit();
        } catch (const HistoryError &error) {
            _db->rollback();
            // The samples stay queued and will be added again, so the runs must forget them or
            // they would be in there twice. The ids go back because a source first entered in this
            // transaction is undone with it.
            _runs = runs;
            _ids = ids;
            _failed(error);
            return false;
        }
        _samples.clear();
        _events.clear();
        HistoryStatus fine;
        if (_dropped > 0) {
            qCWarning(lcHistory, "history: %lld samples were dropped while the database could not take them",
                      static_cast<long long>(_dropped));
            _dropped = 0;
        }
        _report(fine);
        return true;
    }

    void maintain() {
        bool more = false;
        if (_db && _status.state == HistoryStatus::State::recording) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            try {
                // Hours are folded a while after they end: samples held back by a busy database
                // still arrive in them meanwhile.
                _db->begin();
                more = _db->foldStep(now - 10 * 60000, 4);
                _db->commit();
                _db->begin();
                // prune() stands before || so that it runs even when folding already asked for
                // more. Reaching 500, the limit passed in, suggests that more is waiting. Its own
                // transaction keeps the finished folds if pruning fails.
                more = _db->prune(now, _options.retention, 500) >= 500 || more;
                _db->commit();
                if (now >= _orphansAt) {
                    // A program that shares the database and was killed meanwhile.
                    _closeOrphans(now);
                    _orphansAt = now + 60000;
                }
            } catch (const HistoryError &error) {
                _db->rollback();
                qCDebug(lcHistory, "history upkeep deferred: %s", error.what());
            }
        }
        // Work left over goes on after 50 ms in small steps, so commits get their turn in between.
        _maintainTimer->start(more ? std::chrono::milliseconds(50) : _options.maintainEvery);
    }

    // The last call made on the worker's thread. Timers and connection are released here because
    // the worker itself is deleted later, from another thread.
    void finish() {
        commit();
        if (_db) {
            try {
                _db->unregisterWriter();
            } catch (const HistoryError &error) {
                // Its row is deleted by the next recorder that finds this process gone.
                qCDebug(lcHistory, "history: writer not unregistered: %s", error.what());
            }
        }
        delete _commitTimer;
        delete _maintainTimer;
        _commitTimer = _maintainTimer = nullptr;
        _db.reset();
    }

private:
    bool _open() {
        if (_db)
            return true;
        // A database found unreadable or newer is looked at again only now and then.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (_retryAt > now)
            return false;
        try {
            _db = std::make_unique<HistoryDb>(_options.path, HistoryDb::Mode::readWrite, _options.busyMs);
            _db->registerWriter(HistoryWriter::self(), now);
            // Runs and ids belong to the earlier connection: the file may be another one by now,
            // with other ids.
            _runs.clear();
            _ids.clear();
        } catch (const HistoryError &error) {
            _db.reset();
            // A busy or full database is tried again at the next commit, the others after 30
            // seconds.
            _retryAt = error.kind() == HistoryError::Kind::busy || error.kind() == HistoryError::Kind::full
                           ? 0
                           : now + 30000;
            _failed(error);
            return false;
        }
        // What a program killed before this one left open: ended now, before this run adds its own.
        _closeOrphans(now);
        _orphansAt = now + 60000;
        return true;
    }

    // Never fatal: what is not closed now is closed at the next upkeep.
    void _closeOrphans(qint64 now) {
        try {
            _db->begin();
            const int closed = _db->closeOrphans(now, [now](const HistoryWriter &writer) {
                return historyWriterGone(writer, now);
            });
            _db->commit();
            if (closed > 0)
                qCInfo(lcHistory, "history: %d periods left open by a program that is gone were ended", closed);
        } catch (const HistoryError &error) {
            _db->rollback();
            qCDebug(lcHistory, "history: periods of programs that are gone not ended yet: %s", error.what());
        }
    }

    // Caches ids by the whole key, so the database is not asked for each sample. The line breaks
    // keep keys apart: without them site "a1" with slave 2 and site "a" with slave 12 would both
    // begin with "a12".
    qint64 _sourceId(const HistoryKey &key) {
        const QString name = key.site + QLatin1Char('\n') + QString::number(key.slave) + QLatin1Char('\n') + key.model +
                             QLatin1Char('\n') + layoutText(key.channels);
        auto found = _ids.constFind(name);
        if (found != _ids.constEnd())
            return *found;
        const qint64 id = _db->sourceId(key);
        _ids.insert(name, id);
        return id;
    }

    // Turns an error into a status. After full and busy the connection stays as it is and the next
    // commit tries again; after the others it is closed, so _open() has to succeed first. The
    // queue is not touched.
    void _failed(const HistoryError &error) {
        HistoryStatus status;
        switch (error.kind()) {
        case HistoryError::Kind::full:
            status = {HistoryStatus::State::diskFull,
                      QStringLiteral("Recording paused: %1. It goes on when there is space again.").arg(error.message())};
            break;
        case HistoryError::Kind::busy:
            status = {HistoryStatus::State::locked,
                      QStringLiteral("Recording waits: %1; samples are kept meanwhile.").arg(error.message())};
            break;
        case HistoryError::Kind::newerVersion:
            status = {HistoryStatus::State::newerVersion, QStringLiteral("Recording off: %1.").arg(error.message())};
            _db.reset();
            break;
        case HistoryError::Kind::unreadable:
        case HistoryError::Kind::other:
            status = {HistoryStatus::State::unreadable, QStringLiteral("Recording off: %1.").arg(error.message())};
            // Opened again later: the file may have been replaced or repaired.
            _db.reset();
            _retryAt = QDateTime::currentMSecsSinceEpoch() + 30000;
            break;
        }
        _report(status);
    }

    void _report(const HistoryStatus &status) {
        if (status == _status)
            return;
        _status = status;
        if (status.state == HistoryStatus::State::recording)
            qCInfo(lcHistory, "history: recording again into %s", qPrintable(_options.path));
        else
            qCWarning(lcHistory, "history: %s", qPrintable(status.message));
        // Posted with the recorder as context, so _setStatus() runs on the recorder's thread and
        // status() needs no lock; calls still pending when the recorder is destroyed are dropped.
        QMetaObject::invokeMethod(
            _recorder, [recorder = _recorder, status] { recorder->_setStatus(status); }, Qt::QueuedConnection);
    }

    HistoryRecorder *_recorder;
    HistoryRecorder::Options _options;
    std::unique_ptr<HistoryDb> _db;
    QList<HistorySample> _samples;
    QList<HistoryEvent> _events;
    qint64 _dropped = 0;
    qint64 _retryAt = 0;
    qint64 _orphansAt = 0;
    // By source id, the latest run of each source, which further samples may still extend.
    QHash<qint64, RawChunk> _runs;
    QHash<QString, qint64> _ids;
    HistoryStatus _status;
    QTimer *_commitTimer = nullptr;
    QTimer *_maintainTimer = nullptr;
};

HistoryRecorder::HistoryRecorder(Options options, QObject *parent) : QObject(parent) {
    if (options.path.isEmpty()) {
        try {
            options.path = HistoryDb::defaultPath();
        } catch (const HistoryError &error) {
            _status = {HistoryStatus::State::unreadable, QStringLiteral("Recording off: %1.").arg(error.message())};
        }
    }
    _path = options.path;
    _thread.setObjectName(QStringLiteral("history"));
    // Made without a parent, since a QObject that has one cannot be moved to another thread; the
    // destructor deletes it instead.
    _worker = new HistoryWorker(this, std::move(options));
    _worker->moveToThread(&_thread);
    _thread.start();
    QMetaObject::invokeMethod(_worker, [worker = _worker] { worker->start(); }, Qt::QueuedConnection);
}

// Must not run on the worker's thread, where the blocking call would wait for itself. Calls posted
// earlier are handled first, so samples already recorded are in the last commit. The worker is
// deleted once the thread has ended, when nothing can still be running in it.
HistoryRecorder::~HistoryRecorder() {
    // The last commit: at most a second's worth of samples, on the way out.
    QMetaObject::invokeMethod(_worker, [worker = _worker] { worker->finish(); }, Qt::BlockingQueuedConnection);
    _thread.quit();
    _thread.wait();
    delete _worker;
}

void HistoryRecorder::record(HistorySample sample) { record(QList<HistorySample>{std::move(sample)}); }

// Returns at once. Posted calls are handled in order, which is what lets flush() and the
// destructor cover the earlier ones.
void HistoryRecorder::record(QList<HistorySample> samples) {
    QMetaObject::invokeMethod(
        _worker, [worker = _worker, samples = std::move(samples)]() mutable { worker->add(std::move(samples)); },
        Qt::QueuedConnection);
}

void HistoryRecorder::record(HistoryEvent event) {
    QMetaObject::invokeMethod(
        _worker, [worker = _worker, event = std::move(event)]() mutable { worker->add(std::move(event)); },
        Qt::QueuedConnection);
}

QCoro::Task<bool> HistoryRecorder::flush(std::chrono::milliseconds limit) {
    // Shared by the waiting coroutine and the posted calls, so a reply that comes after the limit
    // still finds a live slot.
    auto slot = std::make_shared<ReplySlot<bool>>();
    QMetaObject::invokeMethod(
        _worker,
        [worker = _worker, slot, self = this] {
            const bool done = worker->commit();
            QMetaObject::invokeMethod(self, [slot, done] { slot->complete(done); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    // Passing the limit does not cancel the commit, which may still succeed afterwards.
    if (!co_await slot->wait(limit))
        co_return false;
    const bool done = slot->take();
    co_return done;
}

void HistoryRecorder::_setStatus(const HistoryStatus &status) {
    if (status == _status)
        return;
    _status = status;
    emit statusChanged();
}

} // namespace keldra
