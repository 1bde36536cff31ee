// The History tab over a small database written in the test: raw samples every 10 s, the hours
// folded into minutes, an hour with no samples (a lost link), a minute whose air value is missing,
// an alarm period and a verified write. Checked through the plot's model, its accessible
// description, the events list and the exported file; and the empty and refused states.
#include "coro_test.h"
#include "history/history_codec.h"
#include "history/history_db.h"
#include "pages/history/history_page.h"
#include "pages/history/history_plot.h"
#include "pages/history/history_report.h"
#include "shell/home_screen.h"
#include "ui_fixture.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinFor;
using keldra::test::spinUntil;

namespace {

constexpr qint64 minute = 60000;
constexpr qint64 hour = 60 * minute;
constexpr qint64 day = 24 * hour;

const QList<HistoryChannel> channels{{u"air"_s, 1, HistoryChannel::Kind::value},
                                     {u"set point"_s, 1, HistoryChannel::Kind::value},
                                     {u"relays"_s, 0, HistoryChannel::Kind::word}};

// Noon of a fixed day: every run sees the same local times.
qint64 now() { return QDateTime(QDate(2024, 3, 10), QTime(12, 0)).toMSecsSinceEpoch(); }

bool inGap(qint64 t) { return t >= now() - 5 * hour && t < now() - 4 * hour; }
bool airMissing(qint64 t) { return t >= now() - 30 * minute && t < now() - 29 * minute; }

// `days` of samples up to now for slave 1 of "test-site", folded as the recorder folds them.
void writeHistory(const QString &path, int days, int slave = 1) {
    using namespace keldra::history;
    HistoryDb db(path, HistoryDb::Mode::readWrite);
    db.exec("PRAGMA synchronous=OFF");
    const qint64 source = db.sourceId({u"test-site"_s, slave, u"Keldra 4410"_s, channels});
    db.begin();
    std::optional<RawChunk> run;
    for (qint64 t = now() - days * day; t < now(); t += 10000) {
        if (inGap(t))
            continue;
        if (run && !run->accepts(t)) {
            db.putRaw(source, *run);
            run.reset();
        }
        if (!run)
            run.emplace(channels, t);
        // The air swings by a degree between samples (so a folded minute has a range) and drifts
        // with the time of day.
        const double drift = std::sin(static_cast<double>(t % day) / day * 2 * M_PI);
        const double air = airMissing(t) ? missingValue() : -18.0 + drift + ((t / 10000) % 2 ? 0.5 : -0.5);
        run->append(t, {air, t < now() - 20 * minute ? -18.0 : -19.0, (t / 60000) % 2 ? 1.0 : 0.0});
    }
    db.putRaw(source, *run);
    db.commit();
    db.begin();
    while (db.foldStep(now(), 1000)) {
        db.commit();
        db.begin();
    }
    HistoryEvent alarm{HistoryEvent::Kind::alarm, u"test-site"_s, slave, now() - 2 * hour, now() - 90 * minute,
                       u"HI"_s, u"High temperature"_s, {}, {}, std::nullopt, {}};
    HistoryEvent lost{HistoryEvent::Kind::linkLost, u"test-site"_s, slave, now() - 5 * hour, now() - 4 * hour,
                      {}, {}, {}, {}, std::nullopt, u"window"_s};
    HistoryEvent write{HistoryEvent::Kind::write, u"test-site"_s, slave, now() - 20 * minute, std::nullopt,
                       u"SP"_s, u"Set point"_s, u"-18.0"_s, u"-19.0"_s, true, u"window"_s};
    for (const HistoryEvent &event : {alarm, lost, write})
        db.addEvent(event);
    db.commit();
}

QString screenshotDir() {
    QString dir = qEnvironmentVariable("KELDRA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = qEnvironmentVariable("KELDRA_BUILD_DIR", QDir::tempPath()) + u"/ui-screenshots"_s;
    QDir().mkpath(dir);
    return dir;
}

class HistoryPageTest : public keldra::test::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        path = dir.filePath(u"history.sqlite"_s);
        home = std::make_unique<HomeScreen>(*service, *bridges, nullptr);
    }
    void TearDown() override {
        page.reset();
        home.reset();
        UiFixture::TearDown();
    }
    // A page of that family over the test's database, on screen, with its first result drawn.
    HistoryPage &open(Family family = Family::controller) {
        page = std::make_unique<HistoryPage>(home->pageContext(), family);
        page->setClock([] { return now(); });
        page->setDatabasePath(path);
        page->resize(1280, 900);
        page->show();
        settle();
        return *page;
    }
    // Waits until no query is in flight and the newest result is on the page.
    void settle() {
        ASSERT_TRUE(spinUntil([&] { return page->resultsShown() > 0 && !page->querying(); }));
        spinFor(std::chrono::milliseconds(5));
    }
    bool nextResult(int before) {
        return spinUntil([&] { return page->resultsShown() > before && !page->querying(); });
    }
    const PlotChannel &air() { return page->plot()->model().channels.first(); }

    QString path;
    std::unique_ptr<HomeScreen> home;
    std::unique_ptr<HistoryPage> page;
};

struct RangeCase {
    HistoryRange range;
    qint64 length;
    bool band;     // folded minutes drawn with their range
    int alarms;    // periods shaded
    int linkLost;
    int airRuns;   // runs of the air line: the lost hour and the missing minute break it
};

TEST_F(HistoryPageTest, eachRangeShowsItsSpanWithBandsShadingMarksAndGaps) {
    writeHistory(path, 3);
    open();
    const QList<RangeCase> cases{
        {HistoryRange::hour, hour, false, 0, 0, 2},   // the missing minute only
        {HistoryRange::day, day, false, 1, 1, 3},     // the lost hour too
        {HistoryRange::week, 7 * day, true, 1, 1, 3}, // folds; three days recorded
        {HistoryRange::month, 30 * day, true, 1, 1, 3},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(historyRangeLabel(c.range).toStdString());
        const int before = page->resultsShown();
        page->rangeButton(c.range)->click();
        ASSERT_TRUE(nextResult(before));
        EXPECT_TRUE(page->rangeShown(c.range));
        for (const RangeCase &other : cases)
            EXPECT_EQ(page->rangeShown(other.range), other.range == c.range);
        ASSERT_TRUE(page->stateText().isEmpty()) << page->stateText().toStdString();
        EXPECT_EQ(page->window(), (HistoryWindow{now() - c.length, now()}));
        EXPECT_EQ(page->fromField()->dateTime().toMSecsSinceEpoch(), now() - c.length);
        const PlotModel &model = page->plot()->model();
        EXPECT_EQ(model.window, page->window());
        EXPECT_EQ(model.bandColumns > 0, c.band);
        EXPECT_EQ(model.alarms.size(), c.alarms);
        EXPECT_EQ(model.linkLost.size(), c.linkLost);
        ASSERT_EQ(model.channels.size(), 2) << page->span()->series.size(); // air and set point; the relay word is no line
        EXPECT_EQ(air().name, u"air"_s);
        EXPECT_EQ(air().segments.size(), c.airRuns);
        EXPECT_TRUE(model.channels[1].setPoint);
        // The set point line runs through the hour the air is missing: a gap is per channel.
        EXPECT_EQ(model.channels[1].segments.size(), c.airRuns - 1);
        // No column is drawn at a made-up value: every mean lies in the recorded range.
        for (const auto &segment : air().segments)
            for (const PlotColumn &column : segment)
                ASSERT_TRUE(column.mean >= -19.6 && column.mean <= -16.4) << column.mean;
        ASSERT_EQ(model.writes.size(), 1);
        EXPECT_EQ(model.writes[0].text, u"SP -18.0 → -19.0, verified"_s);
        EXPECT_EQ(model.writes[0].time, now() - 20 * minute);
        const QString description = page->plot()->accessibleDescription();
        EXPECT_TRUE(description.contains(u"%1 alarm%2, 1 write"_s.arg(c.alarms).arg(c.alarms == 1 ? u""_s : u"s"_s)))
            << description.toStdString();
        EXPECT_TRUE(description.contains(u"SP -18.0 → -19.0, verified"_s)) << description.toStdString();
        EXPECT_TRUE(page->stateText().isEmpty());
    }
    // The alarm is shaded exactly over its period; the week's summary reads the folded range.
    const PlotModel &model = page->plot()->model();
    EXPECT_EQ(model.alarms[0], (PlotPeriod{now() - 2 * hour, now() - 90 * minute, u"HI High temperature"_s}));
    const QString description = page->plot()->accessibleDescription();
    EXPECT_TRUE(description.contains(u"set point: min -19.0, mean -18.0, max -18.0"_s)) << description.toStdString();
    EXPECT_TRUE(description.contains(u"air: min -19.5"_s)) << description.toStdString();
    EXPECT_EQ(page->plot()->accessibleName(), u"History chart"_s);
}

// The chart is drawn once per picture, on the worker: a repaint of the same span (focus, a tooltip,
// a window over it) copies it; new data, another span or another size draws afresh, and what it
// draws follows (the week's bands are in the picture).
TEST_F(HistoryPageTest, theChartIsDrawnOncePerPictureAndAfreshWhenItChanges) {
    writeHistory(path, 3);
    open();
    HistoryPlot *plot = page->plot();
    ASSERT_TRUE(spinUntil([&] { return plot->pictureCurrent(); }));
    const int drawn = plot->renders();
    const QImage first = plot->grab().toImage();
    for (int i = 0; i < 3; ++i)
        plot->repaint();
    plot->setFocus();
    ASSERT_TRUE(spinUntil([&] { return plot->hasFocus(); }));
    plot->repaint();
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(plot->renders(), drawn);

    const int before = page->resultsShown();
    page->rangeButton(HistoryRange::week)->click();
    ASSERT_TRUE(nextResult(before));
    ASSERT_TRUE(spinUntil([&] { return plot->pictureCurrent(); }));
    const int week = plot->renders();
    EXPECT_GT(week, drawn);
    EXPECT_NE(plot->grab().toImage(), first);
    EXPECT_GT(plot->model().bandColumns, 0);
    plot->repaint();
    EXPECT_EQ(plot->renders(), week);
    plot->resize(plot->width() - 40, plot->height());
    EXPECT_FALSE(plot->pictureCurrent());
    ASSERT_TRUE(spinUntil([&] { return plot->pictureCurrent(); }));
    EXPECT_EQ(plot->renders(), week + 1);
    EXPECT_EQ(plot->grab().width(), plot->width());
}

// Changes faster than the worker draws: only the newest picture is shown (one drawn meanwhile is
// dropped), and until it comes the held one is shown moved onto the new span, never a blank chart.
TEST_F(HistoryPageTest, aPictureOvertakenIsDroppedAndTheHeldOneShownMeanwhile) {
    writeHistory(path, 3);
    open();
    HistoryPlot *plot = page->plot();
    ASSERT_TRUE(spinUntil([&] { return plot->pictureCurrent(); }));
    const int drawn = plot->renders();
    const QImage current = plot->grab().toImage();
    const HistoryWindow start = plot->window();
    const HistoryWindow earlier = panWindow(start, -0.25);
    const HistoryWindow later = panWindow(start, -0.5);
    plot->setWindow(earlier); // drawn on the worker now
    plot->setWindow(later);   // overtakes it
    ASSERT_FALSE(plot->pictureCurrent());
    // The held picture, moved: the plot area holds more than the background and is not the old
    // picture as it was.
    const QImage held = plot->grab().toImage();
    const QImage plotPart = held.copy(plot->plotArea().toRect().adjusted(2, 2, -2, -2));
    const QRgb background = plotPart.pixel(0, 0);
    int painted = 0;
    for (int y = 0; y < plotPart.height(); y += 2)
        for (int x = 0; x < plotPart.width(); x += 2)
            painted += plotPart.pixel(x, y) != background;
    EXPECT_GT(painted, 100);
    EXPECT_NE(held, current);

    ASSERT_TRUE(spinUntil([&] { return plot->pictureCurrent(); }));
    spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(plot->renders(), drawn + 1);
    EXPECT_EQ(plot->model().window, later);
}

TEST_F(HistoryPageTest, keysZoomAndPanTheSpanAndQueryIt) {
    writeHistory(path, 3);
    open();
    page->plot()->setFocus();
    ASSERT_TRUE(spinUntil([&] { return page->plot()->hasFocus(); }));
    const HistoryWindow start = page->window(); // 24 h to now
    struct Step {
        int key;
        HistoryWindow expected;
    };
    const qint64 centre = start.from + day / 2;
    const QList<Step> steps{
        {Qt::Key_Plus, {centre - day / 4, centre + day / 4}},
        {Qt::Key_Left, {centre - day / 4 - day / 8, centre + day / 4 - day / 8}},
        {Qt::Key_Right, {centre - day / 4, centre + day / 4}},
        {Qt::Key_Minus, {start.from, start.to}},
        {Qt::Key_Home, {now() - 3 * day, now() - 2 * day}}, // the first record
        {Qt::Key_End, {now() - day, now()}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.key);
        const int queries = page->queriesRun();
        const int shown = page->resultsShown();
        QTest::keyClick(page->plot(), static_cast<Qt::Key>(step.key));
        ASSERT_TRUE(nextResult(shown));
        EXPECT_EQ(page->window(), step.expected);
        EXPECT_EQ(page->queriesRun(), queries + 1);
        EXPECT_EQ(page->range(), HistoryRange::chosen);
        EXPECT_TRUE(page->rangeShown(HistoryRange::chosen));
        EXPECT_EQ(page->plot()->model().window, step.expected);
        // The span queried is the span shown: its points lie inside it.
        ASSERT_EQ(page->span()->series.size(), 1) << page->stateText().toStdString();
        const HistorySeries &series = page->span()->series.at(0);
        ASSERT_FALSE(series.points.isEmpty());
        EXPECT_GE(series.points.first().time, step.expected.from);
        EXPECT_LT(series.points.last().time, step.expected.to);
    }
    // The wheel zooms about the time under the pointer.
    const int shown = page->resultsShown();
    const QRectF area = page->plot()->plotArea();
    const QPointF at(area.left() + area.width() / 4, area.center().y());
    QWheelEvent wheel(at, page->plot()->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(page->plot(), &wheel);
    ASSERT_TRUE(nextResult(shown));
    EXPECT_EQ(page->window().length(), std::llround(day * 0.8));
    EXPECT_NEAR(static_cast<double>(page->window().from), static_cast<double>(now() - day + day / 20), 2.0 * minute);
}

TEST_F(HistoryPageTest, aQueryOvertakenByANewerSpanIsDroppedAndTheChosenSpanFieldsApply) {
    writeHistory(path, 3);
    open();
    const int shown = page->resultsShown();
    const int queries = page->queriesRun();
    page->rangeButton(HistoryRange::month)->click();
    page->rangeButton(HistoryRange::week)->click();
    page->rangeButton(HistoryRange::hour)->click();
    ASSERT_TRUE(nextResult(shown));
    spinFor(std::chrono::milliseconds(50));
    // The month ran; the week was overtaken before it started; the hour's answer alone is drawn.
    EXPECT_EQ(page->queriesRun(), queries + 2);
    EXPECT_EQ(page->resultsShown(), shown + 1);
    EXPECT_EQ(page->plot()->model().window.length(), hour);
    EXPECT_EQ(page->plot()->model().bandColumns, 0);

    page->fromField()->setDateTime(QDateTime::fromMSecsSinceEpoch(now() - 6 * hour));
    page->toField()->setDateTime(QDateTime::fromMSecsSinceEpoch(now() - 3 * hour));
    const int before = page->resultsShown();
    page->showSpanButton()->click();
    ASSERT_TRUE(nextResult(before));
    EXPECT_EQ(page->window(), (HistoryWindow{now() - 6 * hour, now() - 3 * hour}));
    EXPECT_TRUE(page->rangeShown(HistoryRange::chosen));
    EXPECT_EQ(page->plot()->model().linkLost.size(), 1);
    EXPECT_EQ(page->plot()->model().writes.size(), 0);
}

TEST_F(HistoryPageTest, theEventsListAndTheCsvHoldTheSpan) {
    writeHistory(path, 3);
    open();
    QTreeWidget *list = page->eventsList();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    auto row = [&](int i) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->topLevelItem(i)->text(c);
        return cells;
    };
    auto local = [](qint64 t) { return QDateTime::fromMSecsSinceEpoch(t).toString(u"yyyy-MM-dd HH:mm:ss"_s); };
    EXPECT_EQ(row(0), (QStringList{local(now() - 5 * hour), u"Link lost (window)"_s, QString(), QString(), QString(),
                                   local(now() - 4 * hour)}));
    EXPECT_EQ(row(1), (QStringList{local(now() - 2 * hour), u"Alarm"_s, u"HI · High temperature"_s, QString(), QString(),
                                   local(now() - 90 * minute)}));
    EXPECT_EQ(row(2), (QStringList{local(now() - 20 * minute), u"Write (window)"_s, u"SP · Set point"_s,
                                   u"-18.0 → -19.0"_s, u"yes"_s, QString()}));
    EXPECT_EQ(list->accessibleName(), u"Events of the span"_s);

    const QString out = dir.filePath(u"span"_s); // the extension is added
    QString suggested;
    page->setPathChooser([&](QWidget *, const QString &s) {
        suggested = s;
        return out;
    });
    QString message;
    QObject::connect(page.get(), &HistoryPage::message, [&](const QString &text, const QColor &) { message = text; });
    page->exportButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !message.isEmpty(); }));
    EXPECT_TRUE(message.startsWith(u"History saved to "_s)) << message.toStdString();
    EXPECT_TRUE(suggested.endsWith(u".csv"_s));
    QFile file(out + u".csv"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    EXPECT_EQ(csv, historyCsv(*page->span()));
    EXPECT_TRUE(csv.startsWith("time,site,slave,model,air,air min,air max,set point,set point min,set point max,relays\r\n"));
    EXPECT_TRUE(csv.contains(",test-site,1,Keldra 4410,"));
    EXPECT_TRUE(csv.contains("write," + historyTimeText(now() - 20 * minute).toUtf8() +
                             ",,test-site,1,SP,Set point,-18.0,-19.0,yes,window\r\n"))
        << csv.right(400).toStdString();
    // 24 h of raw samples every 10 s, less the lost hour.
    EXPECT_EQ(csv.count("\r\n" + historyTimeText(now() - day).left(4).toUtf8()), 23 * 360);

    // A folder that cannot be written to: said, nothing else happens.
    message.clear();
    page->setPathChooser([&](QWidget *, const QString &) { return dir.filePath(u"missing/folder/span.csv"_s); });
    page->exportButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !message.isEmpty(); }));
    EXPECT_TRUE(message.startsWith(u"Export failed: "_s)) << message.toStdString();
}

TEST_F(HistoryPageTest, nothingRecordedIsAnEmptyStateNotAnError) {
    struct Case {
        const char *name;
        Family family;
        bool otherSlaveOnly; // a database that holds another slave
        QString text;
    };
    const QList<Case> cases{{"no file", Family::controller, false, u"Nothing recorded for this controller yet"_s},
                            {"another slave", Family::controller, true, u"Nothing recorded for this controller yet"_s},
                            {"scanner", Family::scanner, false, u"Nothing recorded for this scanner yet"_s},
                            {"meter", Family::meter, false, u"Nothing recorded for this meter yet"_s}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (c.otherSlaveOnly)
            writeHistory(path, 1, 7);
        open(c.family);
        EXPECT_EQ(page->stateText(), c.text);
        EXPECT_EQ(page->plot()->placeholder(), c.text);
        EXPECT_TRUE(page->plot()->accessibleDescription().startsWith(c.text));
        EXPECT_FALSE(page->exportButton()->isEnabled());
        EXPECT_EQ(page->eventsList()->topLevelItemCount(), 0);
        EXPECT_FALSE(QFile::exists(path) && !c.otherSlaveOnly); // reading made no file
    }
}

TEST_F(HistoryPageTest, aNewerDatabaseIsRefusedWithItsMessageAndLeftAsItWas) {
    writeHistory(path, 1);
    {
        HistoryDb db(path, HistoryDb::Mode::readWrite);
        db.exec("PRAGMA user_version=99");
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // The file itself byte for byte; a reader of a WAL database may leave an empty journal beside it.
    auto bytes = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    open();
    EXPECT_TRUE(page->stateText().startsWith(u"The history cannot be read: "_s)) << page->stateText().toStdString();
    EXPECT_TRUE(page->stateText().contains(u"newer version"_s)) << page->stateText().toStdString();
    EXPECT_EQ(page->plot()->placeholder(), page->stateText());
    EXPECT_FALSE(page->exportButton()->isEnabled());
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(QFileInfo(path + u"-wal"_s).size(), 0);
}

// Pictures of the tab in the window with a week recorded, wide and narrow.
TEST_F(HistoryPageTest, screenshotsOfAWeek) {
    writeHistory(path, 7);
    home->resize(1280, 800);
    home->show();
    home->setConnectionPageShown(false);
    auto *history = qobject_cast<HistoryPage *>(home->tabPage(PageKind::history));
    ASSERT_TRUE(history);
    history->setClock([] { return now(); });
    history->setDatabasePath(path);
    const QList<Tab> tabs = home->tabs();
    for (int i = 0; i < tabs.size(); ++i)
        if (tabs[i].page == PageKind::history)
            home->selectTab(i);
    ASSERT_EQ(home->currentPage(), history);
    int shown = history->resultsShown();
    history->selectRange(HistoryRange::week);
    ASSERT_TRUE(spinUntil([&] { return history->resultsShown() > shown && !history->querying(); }));
    const QString folder = screenshotDir();
    auto shoot = [&](const QString &name, int w, int h) {
        // Twice: the first resize leaves the wide arrangement, whose least width held it.
        home->resize(w, h);
        home->resize(w, h);
        spinFor(std::chrono::milliseconds(80));
        EXPECT_TRUE(spinUntil([&] { return history->plot()->pictureCurrent(); })) << name.toStdString();
        // The tab fits the width it is given: nothing holds the window wider.
        EXPECT_EQ(home->width(), w) << name.toStdString();
        const QString file = folder + u"/history-"_s + name + u".png"_s;
        EXPECT_TRUE(home->grab().save(file)) << file.toStdString();
    };
    shoot(u"week-wide"_s, 1280, 800);
    shoot(u"week-narrow"_s, 360, 800);
    shown = history->resultsShown();
    history->selectRange(HistoryRange::day);
    ASSERT_TRUE(spinUntil([&] { return history->resultsShown() > shown && !history->querying(); }));
    shoot(u"day-wide"_s, 1280, 800);
}

} // namespace

// The report from the tab: the dialog is offered the span shown and this slave with the limits it
// will use, the file gets its suffix, the PDF is written and opened; a press while one is being
// written does nothing; a cancelled dialog writes nothing; a path that cannot be written is one
// message; the page may go away while the report is written.
TEST_F(HistoryPageTest, theReportIsWrittenFromTheTabAndOpened) {
    writeHistory(path, 3);
    open();
    HistoryReportAction *action = page->reportAction();
    QList<HistoryReportAction::Offer> offers;
    std::optional<HistoryReportAction::Choice> answer;
    action->setAsker([&](QWidget *, const HistoryReportAction::Offer &offer) {
        offers << offer;
        return answer;
    });
    QString suggested;
    QString chosen = dir.filePath(u"record"_s);
    action->setPathChooser([&](QWidget *, const QString &proposal) {
        suggested = proposal;
        return chosen;
    });
    QList<QUrl> opened;
    action->setOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    QStringList messages;
    QObject::connect(page.get(), &HistoryPage::message, [&](const QString &text, const QColor &) { messages << text; });
    QList<bool> finished;
    QObject::connect(action, &HistoryReportAction::finished, [&](bool ok) { finished << ok; });

    // Cancelled: nothing written, nothing said.
    page->reportButton()->click();
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers[0].proposed.window, page->window());
    EXPECT_FALSE(offers[0].proposed.wholeSite);
    EXPECT_TRUE(offers[0].limitsText.contains(u"not counted"_s)) << offers[0].limitsText.toStdString();
    EXPECT_TRUE(suggested.isEmpty());
    spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(finished.isEmpty());

    answer = HistoryReportAction::Choice{{now() - 2 * day, now()}, false};
    page->reportButton()->click();
    EXPECT_TRUE(action->running());
    EXPECT_EQ(page->reportButton()->text(), u"Writing the report…"_s);
    page->reportButton()->click(); // while writing: nothing
    action->start();
    EXPECT_EQ(offers.size(), 2);
    EXPECT_TRUE(QFileInfo(suggested).fileName().startsWith(u"temperature-record-"_s)) << suggested.toStdString();
    EXPECT_TRUE(suggested.endsWith(u".pdf"_s));
    ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(finished, QList<bool>{true});
    EXPECT_EQ(page->reportButton()->text(), u"Report…"_s);
    const QString pdf = chosen + u".pdf"_s;
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF")) << pdf.toStdString();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(pdf));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().contains(QDir::toNativeSeparators(pdf))) << messages.last().toStdString();
    EXPECT_EQ(action->lastRequest().slaves, QList<int>{1});
    EXPECT_EQ(action->lastRequest().from, now() - 2 * day);

    // A folder that does not exist: one message, nothing opened.
    chosen = dir.filePath(u"no-such-folder/record.pdf"_s);
    answer->wholeSite = true;
    page->reportButton()->click();
    ASSERT_TRUE(spinUntil([&] { return finished.size() == 2; }, std::chrono::seconds(20)));
    EXPECT_FALSE(finished[1]);
    EXPECT_TRUE(messages.last().startsWith(u"The report was not made: "_s)) << messages.last().toStdString();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(action->lastRequest().slaves.isEmpty()); // the whole site

    // The page goes while a report is written: nothing is called back.
    chosen = dir.filePath(u"gone.pdf"_s);
    page->reportButton()->click();
    page.reset();
    spinFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(finished.size(), 2);
    EXPECT_EQ(opened.size(), 1);
}

TEST(HistoryReportName, theSiteIsMadeSafeAndTheSpanNamed) {
    const HistoryWindow window{QDateTime(QDate(2024, 3, 1), QTime(0, 0)).toMSecsSinceEpoch(),
                               QDateTime(QDate(2024, 3, 8), QTime(12, 30)).toMSecsSinceEpoch()};
    const QList<std::pair<QString, QString>> cases{
        {u"/dev/serial/by-id/usb-FTDI_FT232R_A10K-if00-port0"_s, u"usb-ftdi-ft232r-a10k-if00-port0"_s},
        {u"192.168.1.20:502"_s, u"192-168-1-20-502"_s},
        {u"../../etc/passwd"_s, u"passwd"_s},
        {u""_s, u"site"_s},
        {u"/dev/ttyUSB0/"_s, u"site"_s},
    };
    for (const auto &[site, slug] : cases)
        EXPECT_EQ(reportFileName(site, window), u"temperature-record-%1-20240301-0000-20240308-1230.pdf"_s.arg(slug))
            << site.toStdString();
}
