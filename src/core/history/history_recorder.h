#pragma once
// Recording into the history database without the loop ever waiting on the disk. The loop hands
// samples and events to record(): each is a copy posted to the recorder's own thread, which keeps
// them in a queue of its own and commits them about once a second (so a program killed loses at
// most the last second or two), folds complete hours and prunes old ones a few rows at a time. What
// stands in the way is said once through status(): a full disk pauses recording until there is
// space again, a database locked by another program is waited for (samples kept meanwhile, the
// oldest dropped past a limit), one that cannot be read or is of a newer version is left alone.

#include "base/completion.h"
#include "history/history_types.h"

#include <QObject>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace keldra {

class HistoryWorker;

class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString path; // empty: HistoryDb::defaultPath()
        HistoryRetention retention;
        std::chrono::milliseconds commitEvery{1000};
        std::chrono::milliseconds maintainEvery{5000};
        int busyMs = 200;          // how long a commit waits for another program's write lock
        int maxPending = 200000;   // samples kept while the database cannot take them (~1 h of 32 slaves)
    };
    explicit HistoryRecorder(Options options, QObject *parent = nullptr);
    // Commits what is still queued, then ends the thread.
    ~HistoryRecorder() override;

    void record(HistorySample sample);
    void record(QList<HistorySample> samples);
    void record(HistoryEvent event);

    HistoryStatus status() const { return _status; }
    QString path() const { return _path; }

    // Commits what was handed over so far (tests, and before a report reads the database); false
    // when it could not be committed (status() says why) or the limit passed.
    QCoro::Task<bool> flush(std::chrono::milliseconds limit = std::chrono::seconds(10));

signals:
    void statusChanged();

private:
    friend class HistoryWorker;
    void _setStatus(const HistoryStatus &status);

    QString _path;
    HistoryStatus _status;
    QThread _thread;
    HistoryWorker *_worker = nullptr; // lives on _thread
};

} // namespace keldra
