// `keldra report` over a database made here with known figures: the PDF read back with poppler
// and qpdf as a reader's tools see it (day rows, alarm durations, writes, tables over pages), the
// usage errors, a database it must refuse, and a span with nothing in it.
#include "cli_run.h"

#include "history/history_codec.h"
#include "history/history_db.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <functional>

using namespace keldra;
using namespace keldra::test;

namespace {

// Builds a history database with known samples and events, runs the tool on it and looks for rows
// worked out by hand in the text of the PDF. SetUp fills the file through samples(), event() and
// write() and closes it; report() then starts the tool on it, and pageTexts() turns the PDF into
// lines the tests can search. The expected rows, totals and counts follow from SetUp's data, so a
// change there means working them out again. Tests that alter the database do so in a block of
// their own, which closes it before the tool runs.
const QList<HistoryChannel> controllerChannels{{QStringLiteral("air"), 1, HistoryChannel::Kind::value},
                                               {QStringLiteral("evaporator"), 1, HistoryChannel::Kind::value},
                                               {QStringLiteral("set point"), 1, HistoryChannel::Kind::value},
                                               {QStringLiteral("relays"), 0, HistoryChannel::Kind::word}};
const QString site = QStringLiteral("Store A");

// The report's days are local: the tool runs in UTC so that these are its midnights.
qint64 at(const char *utc) {
    // The Z at the end of the texts makes Qt::ISODate read them as UTC, so the result does not
    // hang on the time zone of the machine that runs the tests.
    return QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate).toMSecsSinceEpoch();
}

// One sample every 30 s over [from, to) of one series, the value a function of the time.
void samples(HistoryDb &db, const HistoryKey &key, qint64 from, qint64 to, const std::function<QList<double>(qint64)> &value) {
    // `from` is included and `to` is not: 00:00 to 01:00 gives 120 samples, the last at 00:59:30,
    // so a series starting at `to` would follow on without a double sample. With an empty span the
    // id is still asked for, but no chunk is stored.
    const qint64 id = db.sourceId(key);
    std::optional<history::RawChunk> run;
    for (qint64 t = from; t < to; t += 30000) {
        // A chunk that does not take t is stored first and t then opens the next one, so no sample
        // is lost or written twice at the change.
        if (run && !run->accepts(t)) {
            db.putRaw(id, *run);
            run.reset();
        }
        if (!run)
            run.emplace(key.channels, t);
        // The list has to follow key.channels in number and order, as the chunk was made for those
        // channels.
        run->append(t, value(t));
    }
    // The loop stores a chunk only when the next sample does not fit, so the last one, full or
    // not, is stored here.
    if (run)
        db.putRaw(id, *run);
}

// Fills in what the events of these tests share, site and slave 3, so that they belong to the
// controller whose samples SetUp writes. Without an `end` an alarm counts as still open; writes
// and captures have none either, as they happen at one moment.
HistoryEvent event(HistoryEvent::Kind kind, qint64 time, std::optional<qint64> end, const QString &code,
                   const QString &text = {}) {
    HistoryEvent made;
    made.kind = kind;
    made.site = site;
    made.slave = 3;
    made.time = time;
    made.end = end;
    made.code = code;
    made.text = text;
    return made;
}

// Puts the fields of a set point change on top of event(). In the report `verified` reads "yes"
// for true and "NO" for false; an event that leaves it unset, such as the capture in SetUp, shows
// "-".
HistoryEvent write(qint64 time, const QString &code, const QString &oldValue, const QString &newValue,
                   std::optional<bool> verified, const QString &origin) {
    HistoryEvent made = event(HistoryEvent::Kind::write, time, std::nullopt, code);
    made.oldValue = oldValue;
    made.newValue = newValue;
    made.verified = verified;
    made.origin = origin;
    return made;
}

// What is kept of a finished tool. The exit code starts at -1, so a run that never came to a
// proper end cannot pass for a success.
struct ToolRun {
    int exitCode = -1;
    QString out;
};

// Runs an outside program to its end and collects its standard output; its error output is not
// kept.
ToolRun runTool(const QString &program, const QStringList &args) {
    QProcess process;
    process.start(program, args);
    // False both when the program could not be started and when it is still running after 30 s;
    // the empty result then carries exit code -1.
    if (!process.waitForFinished(30000))
        return {};
    // After a crash exitCode() means nothing, so it is read only for a normal exit.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

// pdftotext -layout per page, each line's runs of spaces made one, so that a row reads as its cells.
QStringList pageTexts(const QString &path) {
    // The last argument "-" sends the text to standard output, where runTool() picks it up, and
    // -enc fits the fromUtf8() there.
    const ToolRun run = runTool(QStringLiteral("pdftotext"),
                                {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    EXPECT_EQ(run.exitCode, 0) << path.toStdString();
    QStringList pages = run.out.split(QLatin1Char('\f'));
    // pdftotext ends each page with a form feed, so the split leaves an empty piece after the last
    // page. Kept, it would make the page count one too high, and
    // ALongTableGoesOnOverPagesUnderItsHeader compares that count with "Page n of m".
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    // Newlines are not in the class: the line structure must survive, since some tests look for
    // text running over neighbouring lines.
    static const QRegularExpression spaces(QStringLiteral("[ \\t]+"));
    for (QString &page : pages) {
        QStringList lines = page.split(QLatin1Char('\n'));
        for (QString &line : lines)
            line = line.replace(spaces, QStringLiteral(" ")).trimmed();
        page = lines.join(QLatin1Char('\n'));
    }
    return pages;
}

// Gives each test its own directory with a freshly filled database, so a test may add to it or
// change its version without touching the others. PDFs go to the same directory and vanish with
// it.
class CliReport : public ::testing::Test {
protected:
    void SetUp() override {
        _db = _dir.filePath(QStringLiteral("history.sqlite"));
        // The database is a local object, closed when SetUp returns; the tool is a process of its
        // own and opens the file afterwards.
        HistoryDb db(_db, HistoryDb::Mode::readWrite);
        db.begin();
        const HistoryKey controller{site, 3, QStringLiteral("RCX 3050"), controllerChannels};
        // 4 March: 2.0 all day but 9.0 from 10:00 to 11:00 (an hour above the limit of 8).
        // 5 March: 4.0, 3.0 from 06:00 to 07:00, nothing from 12:00 to 14:00 (the link was lost).
        // 6 March: 5.5 all day. The evaporator runs six below, the set point stays at 2.
        samples(db, controller, at("2024-03-04T00:00:00Z"), at("2024-03-05T12:00:00Z"), [](qint64 t) -> QList<double> {
            // These figures give the means in the rows below. 4 March: 23 h at 2.0 and 1 h at 9.0
            // make 55 / 24 = 2.29. 5 March: 21 h at 4.0 and 1 h at 3.0 make 87 / 22 = 3.95, over
            // the 22 h recorded, not over 24.
            const double air = t < at("2024-03-05T00:00:00Z")
                                   ? (t >= at("2024-03-04T10:00:00Z") && t < at("2024-03-04T11:00:00Z") ? 9.0 : 2.0)
                                   : (t >= at("2024-03-05T06:00:00Z") && t < at("2024-03-05T07:00:00Z") ? 3.0 : 4.0);
            return {air, air - 6.0, 2.0, 1};
        });
        // A second call starting at 14:00 leaves the gap: 12 h before it and 10 h after it make
        // the "22 h 00 min" of 5 March.
        samples(db, controller, at("2024-03-05T14:00:00Z"), at("2024-03-07T00:00:00Z"), [](qint64 t) -> QList<double> {
            const double air = t < at("2024-03-06T00:00:00Z") ? 4.0 : 5.5;
            return {air, air - 6.0, 2.0, 1};
        });
        // A scanner and the meter on the same site: left out unless named.
        samples(db, {site, 9, QStringLiteral("KD-SCU-08"), {{QStringLiteral("ch1"), 1, HistoryChannel::Kind::value}}},
                at("2024-03-04T00:00:00Z"), at("2024-03-04T01:00:00Z"), [](qint64) -> QList<double> { return {-20.0}; });
        samples(db, {site, 20, QStringLiteral("EMT-610"), {{QStringLiteral("power"), 1, HistoryChannel::Kind::value}}},
                at("2024-03-04T00:00:00Z"), at("2024-03-04T01:00:00Z"), [](qint64) -> QList<double> { return {1500.0}; });

        // An alarm across midnight, a lost link over the gap, an alarm still open at the span's end,
        // whose name holds an escape sequence and a line break.
        db.addEvent(event(HistoryEvent::Kind::alarm, at("2024-03-04T23:30:00Z"), at("2024-03-05T00:45:00Z"),
                          QStringLiteral("HI"), QStringLiteral("High temperature")));
        // The same two hours as the gap in the samples. The code is empty, which the report shows
        // as "-".
        db.addEvent(event(HistoryEvent::Kind::linkLost, at("2024-03-05T12:00:00Z"), at("2024-03-05T14:00:00Z"), {}));
        // The text has an escape byte and a line break, which must not reach the reader as they
        // are, and parentheses and a backslash, which have a meaning of their own in PDF strings
        // and must come out unchanged.
        db.addEvent(event(HistoryEvent::Kind::alarm, at("2024-03-06T22:00:00Z"), std::nullopt, QStringLiteral("LO"),
                          QStringLiteral("Low\x1b[31m temp\n(room) \\ probe")));
        db.addEvent(write(at("2024-03-05T09:00:00Z"), QStringLiteral("SP"), QStringLiteral("2.0"), QStringLiteral("3.0"),
                          true, QStringLiteral("window")));
        db.addEvent(write(at("2024-03-05T09:10:00Z"), QStringLiteral("HAL"), QStringLiteral("8.0"), QStringLiteral("9.0"),
                          false, QStringLiteral("cli")));
        // A capture has neither old and new values nor a verification, yet it is listed and
        // counted with the writes: with SP and HAL it makes the "3 writes" of the summary.
        HistoryEvent capture = event(HistoryEvent::Kind::capture, at("2024-03-06T08:00:00Z"), std::nullopt, {},
                                     QStringLiteral("configuration captured"));
        capture.origin = QStringLiteral("window");
        db.addEvent(capture);
        db.commit();
    }
    // Puts the subcommand first and the test's database last, so a test passes only the options it
    // is about. The data directory is the temporary one, which keeps the user's own history out of
    // the run.
    CliRun report(QStringList args) {
        args.prepend(QStringLiteral("report"));
        args << QStringLiteral("--database") << _db;
        return runKeldra(args, {{QStringLiteral("XDG_DATA_HOME"), _dir.path()}, {QStringLiteral("TZ"), QStringLiteral("UTC")}});
    }
    QString out(const char *name) const { return _dir.filePath(QString::fromLatin1(name)); }
    // A digest of the whole file, taken before and after a run to show that not a byte of it
    // changed.
    QByteArray hash() const {
        QFile file(_db);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }
    QTemporaryDir _dir;
    QString _db;
};

// The end is excluded: up to midnight of 7 March means that 6 March is the last day, and the alarm
// open since 22:00 has lasted 2 h at the end of the span.
const QStringList threeDays{QStringLiteral("--from"), QStringLiteral("2024-03-04"), QStringLiteral("--to"),
                            QStringLiteral("2024-03-07")};

TEST_F(CliReport, DaysAlarmsAndWritesOfTheSpanReadBackFromThePdf) {
    const QByteArray before = hash();
    const QString pdf = out("record.pdf");
    const CliRun run = report(threeDays + QStringList{QStringLiteral("--low"), QStringLiteral("0"), QStringLiteral("--high"),
                                                      QStringLiteral("8"), QStringLiteral("--out"), pdf});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The three alarms and lost links are HI, the lost link and LO. The scanner and the meter have
    // samples in the span too, but the count stays at one controller.
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Saved ") + pdf + QStringLiteral(": 1 controller (1 with samples), "
                                                                                   "3 alarms and lost links, 3 writes")))
        << run.out.toStdString();
    EXPECT_EQ(hash(), before) << "the report only reads";
    // qpdf ends with 0 only if it found neither errors nor warnings in the structure of the file.
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).exitCode, 0);

    // With the pages joined a row is found on whatever page it falls, but it must still stand on
    // one line.
    const QString text = pageTexts(pdf).join(QLatin1Char('\n'));
    // The limits apply to air alone: the evaporator lies below 0 most of 4 March and still shows
    // "-", which means not counted, while "0 min" means counted and never outside. The total of 2
    // d 22 h is 24 + 22 + 24 = 70 h.
    for (const QString &line : {
             // Day, temperature, least, mean, greatest, recorded, outside [0, 8].
             QStringLiteral("2024-03-04 Mon air 2.0 2.29 9.0 24 h 00 min 1 h 00 min"),
             QStringLiteral("2024-03-04 Mon evaporator -4.0 -3.71 3.0 24 h 00 min -"),
             QStringLiteral("2024-03-05 Tue air 3.0 3.95 4.0 22 h 00 min 0 min"),
             QStringLiteral("2024-03-06 Wed air 5.5 5.50 5.5 24 h 00 min 0 min"),
             QStringLiteral("Alarm limits: 0.0 ... 8.0 (given with --low and --high)"),
             QStringLiteral("air: recorded 2 d 22 h, outside the limits 1 h 00 min"),
             QStringLiteral("HI High temperature 2024-03-04 23:30 2024-03-05 00:45 1 h 15 min"),
             QStringLiteral("- Link lost: no readings 2024-03-05 12:00 2024-03-05 14:00 2 h 00 min"),
             QStringLiteral("LO Low?[31m temp (room) \\ probe 2024-03-06 22:00 still open over 2 h 00 min"),
             QStringLiteral("2024-03-05 09:00 SP 2.0 -> 3.0 yes window"),
             QStringLiteral("2024-03-05 09:10 HAL 8.0 -> 9.0 NO cli"),
             QStringLiteral("2024-03-06 08:00 Capture: configuration captured - - window"),
         })
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("set point"))) << "a set point is no temperature of the record";
    EXPECT_FALSE(text.contains(QStringLiteral("Slave 9"))) << "scanners are left out unless named";
    EXPECT_FALSE(text.contains(QStringLiteral("Slave 20"))) << "the meter is left out unless named";
    EXPECT_FALSE(text.contains(QChar(0x1b)));
}

TEST_F(CliReport, NamedSlavesWhateverTheyAreAndWithoutLimitsNoTimeOutside) {
    const QString pdf = out("named.pdf");
    // Slave 3 is a controller, 9 a scanner that is left out by default, and 40 does not occur in
    // the database at all.
    const CliRun run = report(threeDays + QStringList{QStringLiteral("--slaves"), QStringLiteral("3,9,40"),
                                                      QStringLiteral("--site"), site, QStringLiteral("--out"), pdf});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString text = pageTexts(pdf).join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("No alarm limits were given: the time outside them is not counted.")));
    // The same figures as with limits; only the last column changes, from "1 h 00 min" to "-".
    EXPECT_TRUE(text.contains(QStringLiteral("2024-03-04 Mon air 2.0 2.29 9.0 24 h 00 min -")));
    EXPECT_TRUE(text.contains(QStringLiteral("Slave 9 - KD-SCU-08")));
    EXPECT_TRUE(text.contains(QStringLiteral("2024-03-04 Mon ch1 -20.0 -20.00 -20.0 1 h 00 min -")));
    // The scanner has one hour on 4 March and nothing after it. A day without samples keeps its
    // row and says "nothing" instead of dropping out of the table.
    EXPECT_TRUE(text.contains(QStringLiteral("2024-03-05 Tue ch1 - - - nothing -")));
    // A slave of which nothing was ever recorded is named and said to hold nothing.
    EXPECT_TRUE(text.contains(QStringLiteral("Slave 40\nSite: Store A\nNothing was recorded for this controller in the span.")))
        << text.toStdString();
}

TEST_F(CliReport, ALongTableGoesOnOverPagesUnderItsHeader) {
    {
        HistoryDb db(_db, HistoryDb::Mode::readWrite);
        db.begin();
        // One write a minute from 10:00 to 12:29, inside the span and later than SetUp's own
        // writes. Code, old and new value all come from i (P007 goes from 7 to 8), so a row read
        // back tells its place in the sequence.
        for (int i = 0; i < 150; ++i)
            db.addEvent(write(at("2024-03-06T10:00:00Z") + i * 60000, QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')),
                              QString::number(i), QString::number(i + 1), true, QStringLiteral("cli")));
        db.commit();
    }
    const QString pdf = out("long.pdf");
    const CliRun run = report(threeDays + QStringList{QStringLiteral("--out"), pdf});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList pages = pageTexts(pdf);
    // Fewer pages would mean that the table did not run on as this test needs it to.
    ASSERT_GE(pages.size(), 3);
    const QString header = QStringLiteral("Time What Old -> new Verified From");
    int pagesWithWrites = 0;
    int next = 0; // the writes come in order, each once, whatever page they fall on
    for (qsizetype page = 0; page < pages.size(); ++page) {
        EXPECT_TRUE(pages[page].contains(QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages.size())));
        const QStringList lines = pages[page].split(QLatin1Char('\n'));
        // indexOf() with an expression matches the entire line, hence the ".*" at both ends. Pages
        // without such a row have no writes of this test and are passed over.
        const qsizetype first = lines.indexOf(QRegularExpression(QStringLiteral(".* P\\d{3} .*")));
        if (first < 0)
            continue;
        ++pagesWithWrites;
        // The header has to be a line of its own above the first write on this very page, not just
        // somewhere in the document.
        EXPECT_TRUE(lines.mid(0, first).contains(header)) << "page " << page + 1 << " has no header above its writes";
        for (const QString &line : lines) {
            const auto match = QRegularExpression(QStringLiteral(" P(\\d{3}) (\\d+) -> (\\d+) yes cli$")).match(line);
            if (!match.hasMatch())
                continue;
            // `next` runs on across the pages, so a row missing, repeated or out of order at a
            // page break shows here as a wrong number.
            EXPECT_EQ(match.captured(1).toInt(), next);
            EXPECT_EQ(match.captured(3).toInt(), next + 1);
            ++next;
        }
    }
    EXPECT_EQ(next, 150);
    // If the writes all fitted on one page, the header check above would prove nothing about a
    // table that goes on.
    EXPECT_GE(pagesWithWrites, 2);
}

TEST_F(CliReport, UsageErrorsWriteNothing) {
    // Each case carries just the options that are wrong, with a part of the message that must name
    // them. Equal values for --low and --high are an error, and so is a span whose start and end
    // are the same. "nan" is refused as a limit: nothing compares as above or below it.
    const struct {
        QStringList args;
        const char *message;
    } cases[] = {
        {{QStringLiteral("--from"), QStringLiteral("-1d")}, "--out FILE is required"},
        {{QStringLiteral("--slave"), QStringLiteral("0")}, "--slave takes an address from 1 to 247"},
        {{QStringLiteral("--slave"), QStringLiteral("3"), QStringLiteral("--slaves"), QStringLiteral("1-3")}, "not both"},
        {{QStringLiteral("--slaves"), QStringLiteral("3,x")}, "--slaves must be addresses"},
        {{QStringLiteral("--port"), QStringLiteral("/dev/x"), QStringLiteral("--site"), site}, "give --port or --site"},
        {{QStringLiteral("--low"), QStringLiteral("cold")}, "--low takes a number"},
        {{QStringLiteral("--high"), QStringLiteral("nan")}, "--high takes a number"},
        {{QStringLiteral("--low"), QStringLiteral("8"), QStringLiteral("--high"), QStringLiteral("8")}, "--low must be below --high"},
        {{QStringLiteral("--from"), QStringLiteral("yesterday")}, "--from takes a time"},
        {{QStringLiteral("--to"), QStringLiteral("2024-13-01")}, "--to takes a time"},
        {{QStringLiteral("--from"), QStringLiteral("2024-03-05"), QStringLiteral("--to"), QStringLiteral("2024-03-05")},
         "--from must be before --to"},
        {{QStringLiteral("--frm"), QStringLiteral("2024-03-05")}, "frm"},
    };
    for (const auto &one : cases) {
        QStringList args = one.args;
        // The first case is about the missing --out itself; the others get one, so that they fail
        // for their own reason and not for that.
        if (!QString::fromLatin1(one.message).startsWith(QStringLiteral("--out")))
            args << QStringLiteral("--out") << out("never.pdf");
        const CliRun run = report(args);
        // 2 stands for wrong usage; a database that cannot be used ends with 1, as the next test
        // shows.
        EXPECT_EQ(run.exitCode, 2) << one.message;
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(one.message))) << one.message << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << one.message;
        EXPECT_FALSE(QFileInfo::exists(out("never.pdf"))) << one.message;
    }
}

TEST_F(CliReport, ADatabaseOfANewerVersionIsRefusedAndLeftAsItWas) {
    {
        HistoryDb db(_db, HistoryDb::Mode::readWrite);
        // SQLite keeps user_version in the database file itself, so the hash is taken after this
        // block, once the change is made and the file closed.
        db.exec("PRAGMA user_version=99");
    }
    const QByteArray before = hash();
    const CliRun run = report(threeDays + QStringList{QStringLiteral("--out"), out("newer.pdf")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("keldra report: "))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("newer"))) << run.err.toStdString();
    // Refused also means not converted: the file must keep its bytes, and no PDF may be left
    // behind.
    EXPECT_EQ(hash(), before);
    EXPECT_FALSE(QFileInfo::exists(out("newer.pdf")));
}

TEST_F(CliReport, ASpanWithNothingRecordedSaysSo) {
    const QString pdf = out("empty.pdf");
    // A span a year before the first sample. The controller is known to the history, so it is
    // still listed with its model, and the run succeeds with a PDF that says it is empty.
    const CliRun run = report({QStringLiteral("--from"), QStringLiteral("2023-01-01"), QStringLiteral("--to"),
                               QStringLiteral("2023-01-02"), QStringLiteral("--out"), pdf});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString text = pageTexts(pdf).join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("Nothing was recorded in this span.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Slave 3 - RCX 3050\nSite: Store A\nNothing was recorded for this controller "
                                             "in the span.")))
        << text.toStdString();

    const QString nowhere = out("nowhere.pdf");
    // A site the history does not know is no error either: exit code 0, a count of 0 controllers,
    // and a PDF with a sentence of its own.
    const CliRun none = report(threeDays + QStringList{QStringLiteral("--site"), QStringLiteral("Elsewhere"),
                                                       QStringLiteral("--out"), nowhere});
    ASSERT_EQ(none.exitCode, 0) << none.err.toStdString();
    EXPECT_TRUE(none.out.contains(QStringLiteral(": 0 controllers (0 with samples)"))) << none.out.toStdString();
    EXPECT_TRUE(pageTexts(nowhere).join(QLatin1Char('\n')).contains(QStringLiteral("The history holds no controller of this site.")));
}

} // namespace
