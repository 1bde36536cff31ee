#pragma once
// One connection to the history database: the schema and its migrations, the writes the
// recorder's thread makes, folding and pruning in small steps, and the reads of the queries. Used
// from one thread at a time. The database is shared by every program of the user (the window, the
// command line, the gateway): SQLite's own locks keep one writer at a time, the WAL journal lets
// readers go on beside it, and a writer that finds it busy waits only briefly (busyMs).

#include "history/history_codec.h"
#include "history/history_types.h"

#include <QHash>
#include <QString>

#include <functional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace keldra {

struct HistoryWriter;

// A failure of the history database, with the message the user sees.
class HistoryError : public std::runtime_error {
public:
    enum class Kind { full, busy, unreadable, newerVersion, other };
    HistoryError(Kind kind, const QString &message);
    Kind kind() const { return _kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind _kind;
};

class HistoryDb {
public:
    enum class Mode { readWrite, readOnly };
    // Version 1: sources, raw runs, folded hours, events. Version 2: who made an event (origin) and
    // how far each series is folded. Version 3: the writers that have the database open, which
    // writer recorded an event, and whether a period's end was seen. Version 4: the gateway's
    // queue of messages for its broker and how far each site's queue is published.
    static constexpr int schemaVersion = 4;

    // Opens (readWrite: creates and migrates) the database at path. Throws HistoryError: a file of a
    // newer version or one that is not a history database is refused before anything is written.
    HistoryDb(const QString &path, Mode mode, int busyMs = 250);
    ~HistoryDb();
    HistoryDb(const HistoryDb &) = delete;
    HistoryDb &operator=(const HistoryDb &) = delete;

    // history.sqlite in the program's data folder.
    static QString defaultPath();
    QString path() const { return _path; }
    int version();

    void begin(); // BEGIN IMMEDIATE: takes the write lock now, or throws busy
    void commit();
    void rollback() noexcept;

    // Writes.
    qint64 sourceId(const HistoryKey &key); // found or created
    void putRaw(qint64 source, const history::RawChunk &chunk);
    void putFolds(qint64 source, qint64 hourStart, const QByteArray &bytes);
    void setFoldedTo(qint64 source, qint64 time);
    // An alarm or lost link with an end closes the open one of the same site, slave, kind and code
    // (or is recorded whole when none is open); anything else is added.
    void addEvent(const HistoryEvent &event);
    // Folds complete hours that end before `until`, at most maxHours of them in all; returns whether
    // any hour is left to fold.
    bool foldStep(qint64 until, int maxHours);
    // Deletes at most maxRows runs and folded hours past their time; returns how many went.
    int prune(qint64 now, const HistoryRetention &retention, int maxRows);
    QString integrityCheck();

    // The writers. A recorder registers itself on opening; the events it adds from then on are its
    // own, and its last commit is kept (beat) for writers that can only be judged by it.
    qint64 registerWriter(const HistoryWriter &writer, qint64 now);
    void beat(qint64 now);
    void unregisterWriter();
    // Closes the alarms and lost links left open by writers that are gone (as `gone` judges them;
    // this connection's own writer never is) or by a version that kept no writers: each ends at its
    // slave's last sample recorded up to its writer's last commit (or its start, without one), marked
    // as an end not seen. The gone writers' rows are deleted. Returns how many were closed.
    int closeOrphans(qint64 now, const std::function<bool(const HistoryWriter &)> &gone);

    // The gateway's queue: a message kept until its broker acknowledged it, in the order added.
    struct OutboxMessage {
        qint64 id = 0;   // the order; given by addOutbox
        QString site;
        qint64 time = 0; // when it happened (ms since the epoch)
        QString topic;
        QByteArray payload;
    };
    qint64 addOutbox(const OutboxMessage &message);
    // The last id of the site's queue the broker acknowledged (0: none yet).
    qint64 outboxMark(const QString &site);
    QList<OutboxMessage> outboxAfter(const QString &site, qint64 after, int limit);
    // Moves the mark on (never back) and drops the messages up to it.
    void setOutboxMark(const QString &site, qint64 upto);

    // Reads.
    struct Source {
        qint64 id = 0;
        HistoryKey key;
        qint64 foldedTo = 0;
    };
    // The series of a slave, of one site or (site empty) of every site.
    QList<Source> sources(const QString &site, int slave);
    QList<Source> allSources();
    // Raw samples of a series with from <= time < to, in order.
    void visitRaw(const Source &source, qint64 from, qint64 to, const history::RawVisitor &visit);
    // The earliest raw sample's run start of a series (nullopt: none kept).
    std::optional<qint64> firstRaw(qint64 source);
    // The earliest folded hour of a series (nullopt: none kept).
    std::optional<qint64> firstFold(qint64 source);
    void visitFolds(const Source &source, qint64 from, qint64 to,
                    const std::function<void(const history::FoldedMinute &)> &visit);
    // Events of a slave (site empty: of every site) that overlap [from, to).
    QList<HistoryEvent> events(const QString &site, int slave, qint64 from, qint64 to);

    sqlite3 *handle() const { return _db; }
    void exec(const char *sql);

private:
    class Statement;
    Statement _prepare(const char *sql);
    [[noreturn]] void _fail(int code, const QString &what);
    void _migrate();
    void _foldHour(const Source &source, qint64 hourStart);

    QString _path;
    sqlite3 *_db = nullptr;
    qint64 _writer = 0; // this connection's writer row, once registered
    QHash<const char *, sqlite3_stmt *> _statements;
};

} // namespace keldra
