/*
 * Keeps recorded samples, hourly folds, events and the gateway's outgoing messages in one SQLite
 * file. Opening it tests an existing file read-only, then reopens it for writing and brings the
 * schema up to date. All cached queries go through `_prepare`, which hands out a `Statement` guard
 * over a statement kept for the life of the connection, and failures leave as `HistoryError`.
 * Samples arrive through `sourceId` and `putRaw`, `foldStep` condenses completed hours and records
 * how far it got, and `prune` deletes raw runs only behind that point. Apart from the migration,
 * the methods open no transaction themselves, so callers group writes with `begin` and `commit`.
 */
#include "history/history_db.h"

#include "history/history_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>

namespace keldra {

using namespace history;

namespace {

// Written into every history database, so that another SQLite file at the same path is refused
// rather than taken over ("KeLH").
constexpr int applicationId = 0x4b654c48;

// The migrations: step n takes a database of version n-1 to version n, each in one transaction.
// A step, once released, is never changed: databases out there were made by it.
const char *const steps[] = {
    // 1
    "CREATE TABLE source(id INTEGER PRIMARY KEY, site TEXT NOT NULL, slave INTEGER NOT NULL,"
    " model TEXT NOT NULL, layout TEXT NOT NULL, UNIQUE(site, slave, model, layout));"
    "CREATE TABLE raw(source INTEGER NOT NULL, t0 INTEGER NOT NULL, t1 INTEGER NOT NULL, data BLOB NOT NULL,"
    " PRIMARY KEY(source, t0)) WITHOUT ROWID;"
    "CREATE TABLE fold(source INTEGER NOT NULL, hour INTEGER NOT NULL, data BLOB NOT NULL,"
    " PRIMARY KEY(source, hour)) WITHOUT ROWID;"
    "CREATE TABLE event(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, site TEXT NOT NULL, slave INTEGER NOT NULL,"
    " t INTEGER NOT NULL, t_end INTEGER, code TEXT NOT NULL DEFAULT '', text TEXT NOT NULL DEFAULT '',"
    " old TEXT NOT NULL DEFAULT '', new TEXT NOT NULL DEFAULT '', verified INTEGER);"
    "CREATE INDEX event_time ON event(t);",
    // 2
    "ALTER TABLE event ADD COLUMN origin TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE source ADD COLUMN folded_to INTEGER NOT NULL DEFAULT 0;"
    "CREATE INDEX event_open ON event(site, slave, kind, code) WHERE t_end IS NULL;",
    // 3
    "CREATE TABLE writer(id INTEGER PRIMARY KEY, host TEXT NOT NULL, boot TEXT NOT NULL, pid INTEGER NOT NULL,"
    " started TEXT NOT NULL, beat INTEGER NOT NULL);"
    "ALTER TABLE event ADD COLUMN writer INTEGER;"
    "ALTER TABLE event ADD COLUMN end_unseen INTEGER NOT NULL DEFAULT 0;",
    // 4
    "CREATE TABLE outbox(id INTEGER PRIMARY KEY AUTOINCREMENT, site TEXT NOT NULL, t INTEGER NOT NULL,"
    " topic TEXT NOT NULL, payload BLOB NOT NULL);"
    "CREATE INDEX outbox_site ON outbox(site, id);"
    "CREATE TABLE outbox_mark(site TEXT PRIMARY KEY, upto INTEGER NOT NULL) WITHOUT ROWID;",
};
// `_migrate` indexes `steps` up to `schemaVersion`, so a new step and the raised constant must
// come together.
static_assert(std::size(steps) == HistoryDb::schemaVersion);

// The connection reports extended result codes, whose low byte is the primary code.
// SQLITE_BUSY_SNAPSHOT, for example, is 517, and 517 & 0xff gives 5, which is SQLITE_BUSY. Without
// the mask such codes would end up as `other`.
HistoryError::Kind kindOf(int code) {
    switch (code & 0xff) {
    case SQLITE_FULL:
        return HistoryError::Kind::full;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return HistoryError::Kind::busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return HistoryError::Kind::unreadable;
    default:
        return HistoryError::Kind::other;
    }
}

// The text is fetched before its length because `sqlite3_column_text` may convert the value to
// UTF-8, and the byte count has to be that of the converted form. SQL NULL becomes a null QString.
QString text(sqlite3_stmt *statement, int column) {
    const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return chars ? QString::fromUtf8(chars, sqlite3_column_bytes(statement, column)) : QString();
}

} // namespace

// `what()` therefore holds UTF-8, which is what `message()` decodes again.
HistoryError::HistoryError(Kind kind, const QString &message) : std::runtime_error(message.toStdString()), _kind(kind) {}

// A prepared statement of the connection's cache, reset and unbound when it goes out of use.
class HistoryDb::Statement {
public:
    // Borrows the statement: the handle belongs to `_statements` and is finalized only when the
    // connection closes.
    Statement(HistoryDb &db, sqlite3_stmt *statement) : _db(db), _s(statement) {}
    // The reset ends the query, so that a read left half way does not keep its snapshot of the
    // database. A reset alone keeps the bound values, so they are cleared too: `addEvent` leaves
    // optional parameters unbound and counts on them being NULL.
    ~Statement() {
        sqlite3_reset(_s);
        sqlite3_clear_bindings(_s);
    }
    // A copy would reset the shared statement while the other guard is still stepping it.
    // `_prepare` can still return one by value, because the object is built directly in the
    // caller's variable.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    // Parameters count from 1, as in ?1, while the column readers below count from 0.
    Statement &bind(int at, qint64 value) {
        sqlite3_bind_int64(_s, at, value);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because `bytes` dies when
    // this returns. A null QString is bound as empty text and not as NULL, so it satisfies the NOT
    // NULL columns and matches the ?1 = '' test in `sources` and `events`.
    Statement &bind(int at, const QString &value) {
        const QByteArray bytes = value.toUtf8();
        sqlite3_bind_text(_s, at, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(int at, const QByteArray &value) {
        sqlite3_bind_blob(_s, at, value.constData(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bindNull(int at) {
        sqlite3_bind_null(_s, at);
        return *this;
    }
    // A row is there (true) or the statement is done (false).
    bool step() {
        // For an INSERT, UPDATE or DELETE one call does the whole job and returns false. A failure
        // does not return at all, since `_fail` throws.
        const int code = sqlite3_step(_s);
        if (code == SQLITE_ROW)
            return true;
        if (code == SQLITE_DONE)
            return false;
        _db._fail(code, QStringLiteral("history query"));
    }
    sqlite3_stmt *operator*() const { return _s; }
    qint64 integer(int column) const { return sqlite3_column_int64(_s, column); }
    // Has to be asked separately where NULL means something, because `integer` turns NULL into 0.
    bool isNull(int column) const { return sqlite3_column_type(_s, column) == SQLITE_NULL; }
    QString string(int column) const { return text(_s, column); }
    QByteArray blob(int column) const {
        // Raw: the bytes are read before the next step, which would free them.
        return QByteArray::fromRawData(static_cast<const char *>(sqlite3_column_blob(_s, column)),
                                       sqlite3_column_bytes(_s, column));
    }

private:
    HistoryDb &_db;
    sqlite3_stmt *_s;
};

// Only works out the path. The folder itself is made by the constructor, when it opens for
// writing.
QString HistoryDb::defaultPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        throw HistoryError(HistoryError::Kind::unreadable, QStringLiteral("there is no data folder for the history"));
    return QDir(folder).filePath(QStringLiteral("history.sqlite"));
}

// Read-only mode keeps the first connection it opens, provided the schema is exactly the current
// one. Read-write mode uses that connection just for the checks, closes it and opens a second one
// that may create, switch the journal and migrate. A path without a file skips the checks.
HistoryDb::HistoryDb(const QString &path, Mode mode, int busyMs) : _path(path) {
    const bool exists = QFileInfo::exists(path);
    if (mode == Mode::readOnly && !exists)
        throw HistoryError(HistoryError::Kind::unreadable, QStringLiteral("no history has been recorded yet (%1)").arg(path));
    if (mode == Mode::readWrite && !exists)
        QDir().mkpath(QFileInfo(path).absolutePath());
    // A file that exists is first looked at read-only: a newer or foreign file is refused before a
    // connection that could write (set the journal, roll back a journal) has touched it.
    const QByteArray name = path.toUtf8();
    // SQLite takes the file name as UTF-8. NOMUTEX drops the connection's own locking, which is
    // why a `HistoryDb` must stay with one thread at a time.
    auto open = [&](int flags) {
        sqlite3 *db = nullptr;
        const int code = sqlite3_open_v2(name.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (code != SQLITE_OK) {
            // A failed open usually still yields a handle, which carries the message and must be
            // closed. It is null only when there was no memory for it, and then the text comes
            // from the code alone.
            const QString why = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
            sqlite3_close(db);
            throw HistoryError(kindOf(code), QStringLiteral("the history database %1 cannot be opened: %2").arg(path, why));
        }
        // A lock held elsewhere is waited for up to `busyMs` before the call gives up with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(db, busyMs);
        sqlite3_extended_result_codes(db, 1);
        return db;
    };
    // A constructor that throws runs no destructor: whatever is open when it refuses is closed here.
    const auto closeAll = [this] {
        // Statements go first, as `sqlite3_close` refuses to close a connection that still has
        // some. The cache is then emptied because the second connection looks up the same SQL and
        // would otherwise be given statements of the closed one.
        for (sqlite3_stmt *statement : std::as_const(_statements))
            sqlite3_finalize(statement);
        _statements.clear();
        sqlite3_close(_db);
        _db = nullptr;
    };
    if (exists) try {
        _db = open(SQLITE_OPEN_READONLY);
        const int found = version();
        int id = 0;
        {
            // The inner block ends the guard before `closeAll` can finalize its statement; a guard
            // outliving that would reset freed memory.
            Statement statement = _prepare("PRAGMA application_id");
            if (statement.step())
                id = static_cast<int>(statement.integer(0));
        }
        int tables = 0;
        {
            // An existing file without any tables, such as one of zero length, counts as new and
            // not as foreign: it passes the identity test below and is filled by the migrations.
            Statement statement = _prepare("SELECT count(*) FROM sqlite_master");
            if (statement.step())
                tables = static_cast<int>(statement.integer(0));
        }
        // Tested before the identity and for both modes. With `schemaVersion` at 4, a file saying
        // 5 is refused here, since its tables may no longer mean what this code expects.
        if (found > schemaVersion)
            throw HistoryError(HistoryError::Kind::newerVersion,
                               QStringLiteral("the history database %1 was made by a newer version of the program "
                                              "(its schema %2, this program's %3); it is left as it is")
                                   .arg(path)
                                   .arg(found)
                                   .arg(schemaVersion));
        if (tables > 0 && id != applicationId)
            throw HistoryError(HistoryError::Kind::unreadable,
                               QStringLiteral("%1 is not a history database of this program; it is left as it is").arg(path));
        // A reader cannot migrate, and the queries name columns that later steps added, such as
        // `origin` and `end_unseen`, so an older schema has to be refused.
        if (mode == Mode::readOnly) {
            if (found < schemaVersion)
                throw HistoryError(HistoryError::Kind::unreadable,
                                   QStringLiteral("the history database %1 is of an older schema (%2): the program "
                                                  "updates it the next time it records")
                                       .arg(path)
                                       .arg(found));
            return;
        }
        closeAll();
    } catch (...) {
        closeAll();
        throw;
    }
    // The file may have been created or migrated by another program since the check above, so
    // `_migrate` reads the version again under the write lock.
    _db = open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    try {
        // The journal mode cannot be switched to WAL inside a transaction, so this comes before
        // `_migrate`. It is remembered in the file, whereas `synchronous` holds for this
        // connection only and is set on each open.
        exec("PRAGMA journal_mode=WAL");
        // Each commit is on the disk when it returns; the recorder commits about once a second.
        exec("PRAGMA synchronous=FULL");
        _migrate();
    } catch (...) {
        closeAll();
        throw;
    }
}

// A transaction still open at this point is rolled back by the close, so work not committed is
// lost.
HistoryDb::~HistoryDb() {
    for (sqlite3_stmt *statement : std::as_const(_statements))
        sqlite3_finalize(statement);
    sqlite3_close(_db);
}

// Must be called straight after the failing call, because the message is read from the connection
// and the next SQLite call may replace it. `code` only chooses the kind; `what` appears just in
// the general case.
void HistoryDb::_fail(int code, const QString &what) {
    const QString why = QString::fromUtf8(sqlite3_errmsg(_db));
    switch (kindOf(code)) {
    case HistoryError::Kind::full:
        throw HistoryError(HistoryError::Kind::full, QStringLiteral("the disk is full (%1)").arg(_path));
    case HistoryError::Kind::busy:
        throw HistoryError(HistoryError::Kind::busy,
                           QStringLiteral("the history database is locked by another program (%1)").arg(_path));
    case HistoryError::Kind::unreadable:
        throw HistoryError(HistoryError::Kind::unreadable,
                           QStringLiteral("the history database %1 cannot be read: %2").arg(_path, why));
    default:
        throw HistoryError(HistoryError::Kind::other, QStringLiteral("%1 failed: %2 (%3)").arg(what, why, _path));
    }
}

// Runs all statements in `sql`, which is how a migration step of several statements works. It
// stops at the first failure, and what ran before stays in the open transaction until the caller
// rolls back. Nothing is cached, so text built on the spot may be passed here.
void HistoryDb::exec(const char *sql) {
    char *error = nullptr;
    const int code = sqlite3_exec(_db, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    if (code != SQLITE_OK)
        _fail(code, QStringLiteral("history statement"));
}

// The cache is keyed by the address of `sql`, not by its text, so pass string literals only: a
// buffer at a reused address would fetch the wrong statement. Two guards over the same literal
// share one statement and must not be alive together, since the second would disturb the first
// one's bindings and position.
HistoryDb::Statement HistoryDb::_prepare(const char *sql) {
    sqlite3_stmt *&statement = _statements[sql];
    if (!statement) {
        const int code = sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (code != SQLITE_OK) {
            // Takes out the empty entry that the lookup has just made.
            _statements.remove(sql);
            _fail(code, QStringLiteral("history statement"));
        }
    }
    return Statement(*this, statement);
}

// A database just created says 0, which makes `_migrate` start from the first step.
int HistoryDb::version() {
    Statement statement = _prepare("PRAGMA user_version");
    return statement.step() ? static_cast<int>(statement.integer(0)) : 0;
}

void HistoryDb::begin() { exec("BEGIN IMMEDIATE"); }
void HistoryDb::commit() { exec("COMMIT"); }
// Some errors, a full disk among them, can make SQLite roll back by itself; autocommit is then on
// again and a further ROLLBACK would fail. The result is ignored so that this can run in a catch
// block without hiding the first error.
void HistoryDb::rollback() noexcept {
    if (!sqlite3_get_autocommit(_db))
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void HistoryDb::_migrate() {
    // Read inside the write lock: another program may be migrating the same file right now.
    begin();
    try {
        int at = version();
        // Repeats the constructor's test, because a newer program may have migrated the file
        // before this one got the lock.
        if (at > schemaVersion)
            throw HistoryError(HistoryError::Kind::newerVersion,
                               QStringLiteral("the history database %1 was made by a newer version of the program")
                                   .arg(_path));
        // `at` is the version reached and also the index of the next step: at version 2,
        // `steps[2]` runs and the file then says 3.
        for (; at < schemaVersion; ++at) {
            exec(steps[at]);
            exec(QByteArray("PRAGMA user_version=").append(QByteArray::number(at + 1)).constData());
            // Each step is its own transaction: a step that fails leaves the version before it.
            commit();
            begin();
        }
        // Belongs to the transaction begun after the last step, or to the very first one if the
        // schema was already current.
        exec(QByteArray("PRAGMA application_id=").append(QByteArray::number(applicationId)).constData());
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

// The channel layout is part of the identity, so a slave whose layout changes gets a new source
// and older blobs are still decoded with the layout they were written in. Within a transaction
// from `begin` no other program can insert between the lookup and the insert; the UNIQUE key would
// refuse a duplicate anyway.
qint64 HistoryDb::sourceId(const HistoryKey &key) {
    const QString layout = layoutText(key.channels);
    {
        Statement find = _prepare("SELECT id FROM source WHERE site=?1 AND slave=?2 AND model=?3 AND layout=?4");
        find.bind(1, key.site).bind(2, key.slave).bind(3, key.model).bind(4, layout);
        if (find.step())
            return find.integer(0);
    }
    Statement add = _prepare("INSERT INTO source(site, slave, model, layout) VALUES(?1, ?2, ?3, ?4)");
    add.bind(1, key.site).bind(2, key.slave).bind(3, key.model).bind(4, layout);
    add.step();
    return sqlite3_last_insert_rowid(_db);
}

// The key is the source and the run's first time, so storing a run again with the same start
// replaces the earlier row.
void HistoryDb::putRaw(qint64 source, const RawChunk &chunk) {
    Statement put = _prepare("INSERT OR REPLACE INTO raw(source, t0, t1, data) VALUES(?1, ?2, ?3, ?4)");
    put.bind(1, source).bind(2, chunk.firstTime()).bind(3, chunk.lastTime()).bind(4, chunk.bytes());
    put.step();
}

// Replacing makes folding repeatable: an hour folded a second time overwrites its row.
void HistoryDb::putFolds(qint64 source, qint64 hourStart, const QByteArray &bytes) {
    Statement put = _prepare("INSERT OR REPLACE INTO fold(source, hour, data) VALUES(?1, ?2, ?3)");
    put.bind(1, source).bind(2, hourStart).bind(3, bytes);
    put.step();
}

// Also moves the limit up to which `prune` may delete raw runs, so the folds before `time` must
// have been stored first.
void HistoryDb::setFoldedTo(qint64 source, qint64 time) {
    Statement set = _prepare("UPDATE source SET folded_to=?2 WHERE id=?1");
    set.bind(1, source).bind(2, time);
    set.step();
}

void HistoryDb::addEvent(const HistoryEvent &event) {
    // The kind is stored as a number, and `closeOrphans`, `events` and `prune` spell out 1 and 2
    // in their SQL, so the enum values cannot be renumbered freely.
    const bool period = event.kind == HistoryEvent::Kind::alarm || event.kind == HistoryEvent::Kind::linkLost;
    if (period && event.end) {
        // Picks the newest open period that began no later than the end. With open ones from 100
        // and 500, an end at 300 closes the one from 100, so a period never ends before it starts.
        // Only the end columns change; text, origin and writer stay as recorded at the start.
        Statement close = _prepare("UPDATE event SET t_end=?5, end_unseen=?6 WHERE id=(SELECT id FROM event WHERE site=?1"
                                   " AND slave=?2 AND kind=?3 AND code=?4 AND t_end IS NULL AND t<=?5 ORDER BY t DESC"
                                   " LIMIT 1)");
        close.bind(1, event.site).bind(2, event.slave).bind(3, static_cast<qint64>(event.kind)).bind(4, event.code);
        close.bind(5, *event.end).bind(6, static_cast<qint64>(event.endUnseen ? 1 : 0));
        close.step();
        // No changed row means there was no open period to close, and the event is then inserted
        // below with both its start and its end.
        if (sqlite3_changes(_db) > 0)
            return;
    }
    // ?5, ?10 and ?12 are bound only when there is a value and are NULL otherwise: no end,
    // verification not stated, no registered writer.
    Statement add = _prepare("INSERT INTO event(kind, site, slave, t, t_end, code, text, old, new, verified, origin,"
                             " writer, end_unseen) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    add.bind(1, static_cast<qint64>(event.kind)).bind(2, event.site).bind(3, event.slave).bind(4, event.time);
    if (event.end)
        add.bind(5, *event.end);
    add.bind(6, event.code).bind(7, event.text).bind(8, event.oldValue).bind(9, event.newValue);
    if (event.verified)
        add.bind(10, static_cast<qint64>(*event.verified ? 1 : 0));
    add.bind(11, event.origin);
    if (_writer > 0)
        add.bind(12, _writer);
    add.bind(13, static_cast<qint64>(event.endUnseen ? 1 : 0));
    add.step();
}

// To be called before the events it is meant to own, since `addEvent` stamps them with `_writer`.
// The first beat is the time of registration.
qint64 HistoryDb::registerWriter(const HistoryWriter &writer, qint64 now) {
    Statement add = _prepare("INSERT INTO writer(host, boot, pid, started, beat) VALUES(?1, ?2, ?3, ?4, ?5)");
    add.bind(1, writer.host).bind(2, writer.boot).bind(3, writer.pid).bind(4, writer.started).bind(5, now);
    add.step();
    _writer = sqlite3_last_insert_rowid(_db);
    return _writer;
}

void HistoryDb::beat(qint64 now) {
    if (_writer <= 0)
        return;
    Statement set = _prepare("UPDATE writer SET beat=?2 WHERE id=?1");
    set.bind(1, _writer).bind(2, now);
    set.step();
}

// Afterwards `beat` does nothing and new events carry no writer. Periods this writer left open now
// have no writer row, so the next `closeOrphans` will end them.
void HistoryDb::unregisterWriter() {
    if (_writer <= 0)
        return;
    Statement gone = _prepare("DELETE FROM writer WHERE id=?1");
    gone.bind(1, _writer);
    gone.step();
    _writer = 0;
}

// Works on lists collected beforehand, so that no table is changed while a query is still stepping
// through it. Deleting the gone writers before looking for open periods matters: the search finds
// orphans by their writer's row being absent.
int HistoryDb::closeOrphans(qint64 now, const std::function<bool(const HistoryWriter &)> &gone) {
    // The writers still there; the others' rows go, and what they left open is theirs no longer.
    QList<std::pair<qint64, qint64>> goneWriters; // id, last commit
    {
        Statement all = _prepare("SELECT id, host, boot, pid, started, beat FROM writer");
        while (all.step()) {
            HistoryWriter w{all.string(1), all.string(2), all.integer(3), all.string(4), all.integer(5)};
            if (all.integer(0) != _writer && gone(w))
                goneWriters.append({all.integer(0), w.beat});
        }
    }
    for (const auto &[id, beat] : std::as_const(goneWriters)) {
        Statement forget = _prepare("DELETE FROM writer WHERE id=?1");
        forget.bind(1, id);
        forget.step();
    }
    // The rows holding the last beats are deleted by now, so the values are kept here for dating
    // the ends.
    QHash<qint64, qint64> beats;
    for (const auto &[id, beat] : std::as_const(goneWriters))
        beats.insert(id, beat);
    // Open periods whose writer has no row (gone, or recorded before writers were kept).
    struct Open {
        qint64 id;
        QString site;
        qint64 slave;
        qint64 t;
        std::optional<qint64> beat;
    };
    QList<Open> open;
    {
        Statement find = _prepare("SELECT id, site, slave, t, writer FROM event WHERE t_end IS NULL AND kind IN (1, 2)"
                                  " AND (writer IS NULL OR writer NOT IN (SELECT id FROM writer))");
        while (find.step()) {
            std::optional<qint64> beat;
            // A beat is known only for writers removed in this call. For events without a writer,
            // or whose writer's row went earlier, the limit becomes `now`.
            if (!find.isNull(4) && beats.contains(find.integer(4)))
                beat = beats.value(find.integer(4));
            open.append({find.integer(0), find.string(1), find.integer(2), find.integer(3), beat});
        }
    }
    for (const Open &o : std::as_const(open)) {
        // Ended at the slave's last sample recorded up to its writer's last commit: as far as that
        // program saw it.
        qint64 end = o.t;
        // For an alarm from 1000 whose writer's last beat was 9000, with runs ending at 5000, 8000
        // and 12000, the end is 8000; the last run lies beyond what that writer committed. All
        // layouts of the slave are searched. `max` gives one row even without a match, holding
        // NULL, and the end then stays at the start.
        Statement last = _prepare("SELECT max(t1) FROM raw WHERE source IN (SELECT id FROM source WHERE site=?1"
                                  " AND slave=?2) AND t1>=?3 AND t1<=?4");
        last.bind(1, o.site).bind(2, o.slave).bind(3, o.t).bind(4, o.beat.value_or(now));
        if (last.step() && !last.isNull(0))
            end = std::max(end, last.integer(0));
        Statement close = _prepare("UPDATE event SET t_end=?2, end_unseen=1 WHERE id=?1");
        close.bind(1, o.id).bind(2, end);
        close.step();
    }
    return static_cast<int>(open.size());
}

// The id in `message` is ignored. AUTOINCREMENT never hands out an id twice, even once the queue
// is empty; a reused lower id could fall at or below the site's mark and be skipped by a reader
// that starts there.
qint64 HistoryDb::addOutbox(const OutboxMessage &message) {
    Statement add = _prepare("INSERT INTO outbox(site, t, topic, payload) VALUES(?1, ?2, ?3, ?4)");
    add.bind(1, message.site).bind(2, message.time).bind(3, message.topic).bind(4, message.payload);
    add.step();
    return sqlite3_last_insert_rowid(_db);
}

qint64 HistoryDb::outboxMark(const QString &site) {
    Statement mark = _prepare("SELECT upto FROM outbox_mark WHERE site=?1");
    mark.bind(1, site);
    return mark.step() ? mark.integer(0) : 0;
}

// Starts behind `after`, so passing the last id received fetches the next batch. The ids are
// shared by all sites, so gaps within one site are normal.
QList<HistoryDb::OutboxMessage> HistoryDb::outboxAfter(const QString &site, qint64 after, int limit) {
    Statement read = _prepare("SELECT id, t, topic, payload FROM outbox WHERE site=?1 AND id>?2 ORDER BY id LIMIT ?3");
    read.bind(1, site).bind(2, after).bind(3, qint64(limit));
    QList<OutboxMessage> found;
    while (read.step()) {
        OutboxMessage message;
        message.id = read.integer(0);
        message.site = site;
        message.time = read.integer(1);
        message.topic = read.string(2);
        const QByteArray raw = read.blob(3);
        message.payload = QByteArray(raw.constData(), raw.size()); // a deep copy: the row's bytes go with the next step
        found.append(std::move(message));
    }
    return found;
}

void HistoryDb::setOutboxMark(const QString &site, qint64 upto) {
    // `max` keeps the mark from going back: at 40, a call with 35 leaves 40. The mark is moved
    // before the messages are deleted, so if only the first statement takes effect, reading from
    // the mark still skips what was acknowledged.
    Statement mark = _prepare("INSERT INTO outbox_mark(site, upto) VALUES(?1, ?2)"
                              " ON CONFLICT(site) DO UPDATE SET upto=max(upto, excluded.upto)");
    mark.bind(1, site).bind(2, upto);
    mark.step();
    // What the broker has is no longer needed here: the events themselves are kept as periods.
    Statement done = _prepare("DELETE FROM outbox WHERE site=?1 AND id<=?2");
    done.bind(1, site).bind(2, upto);
    done.step();
}

QList<HistoryDb::Source> HistoryDb::allSources() { return sources(QString(), -1); }

// An empty site or a negative slave switches that filter off. The rows are collected before
// returning, so callers can write or run other queries while walking the list.
QList<HistoryDb::Source> HistoryDb::sources(const QString &site, int slave) {
    Statement find = _prepare("SELECT id, site, slave, model, layout, folded_to FROM source"
                              " WHERE (?1 = '' OR site=?1) AND (?2 < 0 OR slave=?2) ORDER BY site, slave, id");
    find.bind(1, site).bind(2, slave);
    QList<Source> found;
    while (find.step()) {
        const auto channels = layoutFromText(find.string(4));
        if (!channels)
            continue; // not ours to read; never fatal for the others
        found.append({find.integer(0), {find.string(1), static_cast<int>(find.integer(2)), find.string(3), *channels},
                      find.integer(5)});
    }
    return found;
}

// A run is found by its start, so reading begins `maxSpan` before `from` to catch one that reaches
// into the range; the inner test then drops samples outside it. `visit` runs while the statement
// is in use, so it must not call `visitRaw` on the same connection.
void HistoryDb::visitRaw(const Source &source, qint64 from, qint64 to, const RawVisitor &visit) {
    Statement runs = _prepare("SELECT t0, data FROM raw WHERE source=?1 AND t0>=?2 AND t0<?3 ORDER BY t0");
    runs.bind(1, source.id).bind(2, from - RawChunk::maxSpan).bind(3, to);
    const int channels = static_cast<int>(source.key.channels.size());
    while (runs.step()) {
        decodeRaw(runs.blob(1), runs.integer(0), channels, [&](qint64 time, const qint64 *values, const bool *present) {
            if (time >= from && time < to)
                visit(time, values, present);
        });
    }
}

std::optional<qint64> HistoryDb::firstRaw(qint64 source) {
    Statement first = _prepare("SELECT min(t0) FROM raw WHERE source=?1");
    first.bind(1, source);
    // As in `closeOrphans`, an aggregate over no rows still returns one with NULL, hence the test
    // for both.
    if (first.step() && !first.isNull(0))
        return first.integer(0);
    return std::nullopt;
}

std::optional<qint64> HistoryDb::firstFold(qint64 source) {
    Statement first = _prepare("SELECT min(hour) FROM fold WHERE source=?1");
    first.bind(1, source);
    if (first.step() && !first.isNull(0))
        return first.integer(0);
    return std::nullopt;
}

void HistoryDb::visitFolds(const Source &source, qint64 from, qint64 to,
                           const std::function<void(const FoldedMinute &)> &visit) {
    // Rows are whole hours: for `from` at 10:30 the 10:00 row is needed and 9:00 is not. For
    // `from` at exactly 10:00 the strict comparison leaves out the 9:00 row, which ends there.
    // Minutes outside the range are dropped below.
    Statement hours = _prepare("SELECT hour, data FROM fold WHERE source=?1 AND hour>?2 AND hour<?3 ORDER BY hour");
    hours.bind(1, source.id).bind(2, from - 3600000).bind(3, to);
    while (hours.step()) {
        decodeFolds(hours.blob(1), hours.integer(0), source.key.channels, [&](const FoldedMinute &minute) {
            if (minute.start >= from && minute.start < to)
                visit(minute);
        });
    }
}

QList<HistoryEvent> HistoryDb::events(const QString &site, int slave, qint64 from, qint64 to) {
    // For a range from 1000 to 2000, an alarm from 500 to 1200 is included, as is one open since
    // 500; one that ended at 900 is not, nor is an event at 2000. The kind test on a missing end
    // keeps old momentary events, which have none either, from counting as still running.
    Statement find = _prepare("SELECT kind, site, slave, t, t_end, code, text, old, new, verified, origin, end_unseen FROM event"
                              " WHERE (?1 = '' OR site=?1) AND (?2 < 0 OR slave=?2) AND t<?4"
                              " AND (t>=?3 OR t_end>=?3 OR (t_end IS NULL AND kind IN (1, 2))) ORDER BY t, id");
    find.bind(1, site).bind(2, slave).bind(3, from).bind(4, to);
    QList<HistoryEvent> found;
    while (find.step()) {
        HistoryEvent event;
        event.kind = static_cast<HistoryEvent::Kind>(find.integer(0));
        event.site = find.string(1);
        event.slave = static_cast<int>(find.integer(2));
        event.time = find.integer(3);
        if (!find.isNull(4))
            event.end = find.integer(4);
        event.code = find.string(5);
        event.text = find.string(6);
        event.oldValue = find.string(7);
        event.newValue = find.string(8);
        if (!find.isNull(9))
            event.verified = find.integer(9) != 0;
        event.origin = find.string(10);
        event.endUnseen = find.integer(11) != 0;
        found.append(std::move(event));
    }
    return found;
}

// An hour without samples gets no row, so a missing fold means there was nothing to fold.
void HistoryDb::_foldHour(const Source &source, qint64 hourStart) {
    MinuteFolder folder(source.key.channels);
    visitRaw(source, hourStart, hourStart + 3600000,
             [&](qint64 time, const qint64 *values, const bool *present) { folder.add(time, values, present); });
    const QList<FoldedMinute> minutes = folder.take();
    if (!minutes.isEmpty())
        putFolds(source.id, hourStart, encodeFolds(minutes, hourStart, source.key.channels));
}

// `maxHours` is one budget for all series, so a long backlog is worked off over several calls.
// Each hour's fold is stored before its mark moves, so an interruption between the two only means
// folding that hour again.
bool HistoryDb::foldStep(qint64 until, int maxHours) {
    // Rounds down to a full hour: 7500000 gives 7200000. The added hour keeps the remainder
    // positive for times before the epoch, so -1 gives -3600000 and not 0.
    const qint64 lastHour = until - ((until % 3600000) + 3600000) % 3600000; // hours before this are complete
    bool more = false;
    for (Source source : allSources()) {
        if (source.foldedTo == 0) {
            // Never folded (or migrated from a version that did not say): from its first run on.
            const auto first = firstRaw(source.id);
            if (!first)
                continue;
            source.foldedTo = *first - ((*first % 3600000) + 3600000) % 3600000;
        }
        while (source.foldedTo < lastHour) {
            // The budget is used up while this series still has hours to go, so the caller is told
            // to come back.
            if (maxHours-- <= 0)
                return true;
            // Skip the empty stretch of a series that was not polled for a while.
            Statement next = _prepare("SELECT min(t0) FROM raw WHERE source=?1 AND t0>=?2");
            // Looks back by `maxSpan` because a run that began before `foldedTo` may hold samples
            // of the hour now due. Its start may lie in the hour before, which the `max` below
            // corrects.
            next.bind(1, source.id).bind(2, source.foldedTo - RawChunk::maxSpan);
            qint64 hour = source.foldedTo;
            if (next.step() && !next.isNull(0)) {
                const qint64 first = next.integer(0);
                const qint64 firstHour = first - ((first % 3600000) + 3600000) % 3600000;
                hour = std::max(hour, firstHour);
            } else {
                hour = lastHour;
            }
            if (hour < lastHour)
                _foldHour(source, hour);
            // Folded up to 10:00 with the next run at 14:20, the mark moves straight to 15:00. If
            // no complete hour has data, it is held at `lastHour`, so the hour still being
            // recorded is not skipped when it is folded later.
            source.foldedTo = std::min(hour + 3600000, lastHour);
            setFoldedTo(source.id, source.foldedTo);
        }
        more = more || source.foldedTo < lastHour;
    }
    return more;
}

// `maxRows` is shared by all series and the events, with the oldest rows of each going first,
// which keeps one call short. Rows in `source` are left alone.
int HistoryDb::prune(qint64 now, const HistoryRetention &retention, int maxRows) {
    const qint64 day = 86400000;
    int gone = 0;
    for (const Source &source : allSources()) {
        if (gone >= maxRows)
            break;
        // A run goes once its last sample is past its days (a run spans at most a minute) and it has
        // been folded; a folded hour once the hour is past the folds' days.
        const qint64 rawCutoff = std::min(now - retention.rawDays * day, source.foldedTo) - RawChunk::maxSpan;
        Statement raw = _prepare("DELETE FROM raw WHERE source=?1 AND t0 IN"
                                 " (SELECT t0 FROM raw WHERE source=?1 AND t0<?2 ORDER BY t0 LIMIT ?3)");
        raw.bind(1, source.id).bind(2, rawCutoff).bind(3, maxRows - gone);
        raw.step();
        gone += sqlite3_changes(_db);
        Statement folds = _prepare("DELETE FROM fold WHERE source=?1 AND hour IN"
                                   " (SELECT hour FROM fold WHERE source=?1 AND hour<?2 ORDER BY hour LIMIT ?3)");
        // `hour` is the start of the hour, so one more hour is taken off to let it pass
        // completely. The budget is held at 0 or above because SQLite reads a negative LIMIT as no
        // limit.
        folds.bind(1, source.id).bind(2, now - retention.foldDays * day - 3600000).bind(3, std::max(maxRows - gone, 0));
        folds.step();
        gone += sqlite3_changes(_db);
    }
    // A period still open has a NULL end, which fails the comparison, so it is kept however old it
    // is. Events follow `foldDays`, not `rawDays`.
    Statement events = _prepare("DELETE FROM event WHERE id IN (SELECT id FROM event WHERE t<?1 AND"
                                " (kind NOT IN (1, 2) OR t_end<?1) ORDER BY t LIMIT ?2)");
    events.bind(1, now - retention.foldDays * day).bind(2, std::max(maxRows - gone, 0));
    events.step();
    gone += sqlite3_changes(_db);
    return gone;
}

// SQLite answers with the single row "ok" when it finds nothing wrong, otherwise with one row per
// finding.
QString HistoryDb::integrityCheck() {
    Statement check = _prepare("PRAGMA integrity_check");
    QStringList lines;
    while (check.step())
        lines << check.string(0);
    return lines.join(QLatin1Char('\n'));
}

} // namespace keldra
