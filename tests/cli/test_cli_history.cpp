// `keldra history` over a database recorded beforehand: the span it prints in each form, the
// filters, the times it takes, and that it only ever reads.
#include "cli_run.h"

#include "history/history_codec.h"
#include "history/history_db.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace keldra;
using namespace keldra::test;

namespace {

// Builds a small database through the program's own storage classes, then runs the tool as a user
// would and searches its output for the recorded values. The two sites share a slave number and
// differ in air temperature, so a wrong filter shows up as the wrong number or count. A hash of
// the database file taken before and after the runs shows whether they changed it. Samples are
// appended with their values in the order of this channel list: air first, then the relays word.
const QList<HistoryChannel> channels{{QStringLiteral("air"), 1, HistoryChannel::Kind::value},
                                     {QStringLiteral("relays"), 0, HistoryChannel::Kind::word}};

class CliHistory : public ::testing::Test {
protected:
    void SetUp() override {
        // The tool is given only the data folder, so this subfolder and file name must match the
        // place where it looks when no --database is passed.
        const QString folder = _data.filePath(QStringLiteral("Keldra/Keldra Console"));
        _path = folder + QStringLiteral("/history.sqlite");
        HistoryDb db(_path, HistoryDb::Mode::readWrite);
        // Samples every 3 s of the last ten minutes, for slave 3 at two sites.
        _start = QDateTime::currentMSecsSinceEpoch() - 600000;
        // Samples and the event are stored in one transaction that is committed at the end, and
        // the database object is gone before a test starts the tool.
        db.begin();
        for (const QString &site : {QStringLiteral("Store A"), QStringLiteral("Store B")}) {
            const qint64 id = db.sourceId({site, 3, QStringLiteral("RCX 22"), channels});
            std::optional<history::RawChunk> run;
            // 200 samples 3000 ms apart fill the 600000 ms: the first lies at the start, the last
            // at 597000 ms, three seconds before the present. Spans of 15 minutes or an hour
            // therefore hold the full set.
            for (int i = 0; i < 200; ++i) {
                const qint64 t = _start + i * 3000;
                // A chunk can decline a time. It is then stored and a new one is begun at that
                // same time, so the sample that did not fit is still appended below.
                if (run && !run->accepts(t)) {
                    db.putRaw(id, *run);
                    run.reset();
                }
                if (!run)
                    run.emplace(channels, t);
                run->append(t, {site == QStringLiteral("Store A") ? -18.5 : 3.0, 1});
            }
            // The last chunk is still open when the loop ends; without this call its samples would
            // be missing from the counts.
            db.putRaw(id, *run);
        }
        HistoryEvent write;
        write.kind = HistoryEvent::Kind::write;
        write.site = QStringLiteral("Store A");
        write.slave = 3;
        // One minute in: inside the hour the text run asks for, but after the 30-second span of
        // the JSON run, which must therefore list no events.
        write.time = _start + 60000;
        write.code = QStringLiteral("SP");
        write.oldValue = QStringLiteral("-18.0");
        write.newValue = QStringLiteral("-20.0");
        write.verified = true;
        write.origin = QStringLiteral("cli");
        db.addEvent(write);
        db.commit();
    }
    CliRun run(QStringList args) {
        args.prepend(QStringLiteral("history"));
        return runKeldra(args, {{QStringLiteral("XDG_DATA_HOME"), _data.path()}});
    }
    QByteArray hash() {
        QFile file(_path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }
    QTemporaryDir _data;
    QString _path;
    qint64 _start = 0;
};

TEST_F(CliHistory, PrintsTheSpanAsTextCsvAndJsonAndOnlyReads) {
    const QByteArray before = hash();
    const CliRun text = run({QStringLiteral("--slave"), QStringLiteral("3"), QStringLiteral("--site"), QStringLiteral("Store A"),
                             QStringLiteral("--from"), QStringLiteral("-1h")});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.startsWith(QStringLiteral("Store A, slave 3, RCX 22: air, relays\n"))) << text.out.toStdString();
    EXPECT_EQ(text.out.count(QStringLiteral("  -18.5  0x0001\n")), 200);
    EXPECT_TRUE(text.out.contains(QStringLiteral("write  slave 3  SP  -18.0 → -20.0, verified  (cli)")));
    EXPECT_FALSE(text.out.contains(QStringLiteral("Store B")));

    // Uses the joined --name=value form, where the text run separated the two, and picks the site
    // with --port in place of --site.
    const CliRun csv = run({QStringLiteral("--slave=3"), QStringLiteral("--port=Store B"), QStringLiteral("--csv"),
                            QStringLiteral("--from=-15m"), QStringLiteral("--to=now")});
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    // The match starts at the comma after the time, which differs from row to row. The relays word
    // is a plain 1 here, where the text form prints 0x0001.
    EXPECT_EQ(csv.out.count(QStringLiteral(",Store B,3,RCX 22,3.0,,,1\r\n")), 200);
    EXPECT_TRUE(csv.out.contains(QStringLiteral("event,start,end,site,slave,code,text,old,new,verified,origin\r\n")));

    // Both sites without a filter, and only the span asked for.
    const QString from = QDateTime::fromMSecsSinceEpoch(_start).toString(Qt::ISODateWithMs);
    // The start is written as local time without an offset, the end with an offset of one hour
    // from UTC. Both forms must be read as the right instant: samples at 0 to 27000 ms make ten
    // points, and the one at 30000 ms is left out.
    const QString to = QDateTime::fromMSecsSinceEpoch(_start + 30000).toOffsetFromUtc(3600).toString(Qt::ISODateWithMs);
    const CliRun json = run({QStringLiteral("--slave"), QStringLiteral("3"), QStringLiteral("--json"), QStringLiteral("--from"),
                             from, QStringLiteral("--to"), to});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const auto doc = nlohmann::json::parse(json.out.toStdString());
    ASSERT_EQ(doc["series"].size(), 2u);
    EXPECT_EQ(doc["series"][0]["site"], "Store A");
    EXPECT_EQ(doc["series"][0]["points"].size(), 10u); // [start, start + 30 s)
    EXPECT_EQ(doc["series"][0]["points"][0]["values"][0], -18.5);
    EXPECT_EQ(doc["events"].size(), 0u);

    EXPECT_EQ(hash(), before);
}

// Exit code 2 stands for arguments that cannot be taken, 1 for a database that cannot be read.
// Slave 248 is one past the highest Modbus address, 247, and gets the same message as a missing
// one.
TEST_F(CliHistory, RefusesWhatItCannotReadAndArgumentsItCannotTake) {
    struct Case {
        QStringList args;
        int exit;
        const char *says;
    };
    const QList<Case> cases{
        {{}, 2, "--slave N is required"},
        {{QStringLiteral("--slave"), QStringLiteral("248")}, 2, "--slave N is required"},
        {{QStringLiteral("--slave=3"), QStringLiteral("--from=yesterday")}, 2, "--from takes a time"},
        {{QStringLiteral("--slave=3"), QStringLiteral("--from=-1h"), QStringLiteral("--to=-2h")}, 2, "before --to"},
        {{QStringLiteral("--slave=3"), QStringLiteral("--csv"), QStringLiteral("--json")}, 2, "not both"},
        {{QStringLiteral("--slave=3"), QStringLiteral("--database=/nonexistent/h.sqlite")}, 1, "no history has been recorded"},
    };
    for (const Case &c : cases) {
        const CliRun result = run(c.args);
        EXPECT_EQ(result.exitCode, c.exit) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(result.err.contains(QLatin1String(c.says))) << result.err.toStdString();
    }
    // A database of a newer version of the program.
    {
        // The inner block closes the database before the hash is taken. This comes after the table
        // of cases because the file is refused from here on.
        HistoryDb db(_path, HistoryDb::Mode::readWrite);
        db.exec("PRAGMA user_version=9");
    }
    const QByteArray before = hash();
    const CliRun newer = run({QStringLiteral("--slave=3")});
    EXPECT_EQ(newer.exitCode, 1);
    EXPECT_TRUE(newer.err.contains(QLatin1String("newer version of the program"))) << newer.err.toStdString();
    // The refusal must leave the newer file byte for byte as it was.
    EXPECT_EQ(hash(), before);
}

} // namespace
