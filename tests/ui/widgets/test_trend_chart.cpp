// The trend chart on a live service: footer and legend, what a screen reader hears, and the CSV
// export through the save-path seam (written whole, cancelled, refused).
#include "widgets/trend_chart.h"

#include "coro_test.h"
#include "modbus_test_slave.h"
#include "shell/theme.h"
#include "ui_fixture.h"

#include <QFile>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinUntil;

namespace {

// Pins the row format: a gap keeps both commas, so a row without values ends in ",,", and a row
// with only a room value ends in a single comma.
TEST(TrendCsv, writesLocalTimesToTheMillisecondAndLeavesGapsEmpty) {
    const QDateTime t0(QDate(2024, 5, 6), QTime(10, 0, 1, 250));
    // A sample lists coil, room, time while a row reads time, room, coil, so {-2.0, 4.5} comes out
    // as 4.5,-2.0. The times check the milliseconds: 01.250 plus 3004 ms is 04.254, and plus 6 s
    // is 07.250.
    const QList<TrendSample> samples{
        {-2.0, 4.5, t0}, {std::nullopt, std::nullopt, t0.addMSecs(3004)}, {std::nullopt, 18.0, t0.addSecs(6)}};
    EXPECT_EQ(QString::fromUtf8(trendCsv(samples, u"room"_s, u"coil"_s)), u"time,room,coil\n"
                                                                          u"2024-05-06 10:00:01.250,4.5,-2.0\n"
                                                                          u"2024-05-06 10:00:04.254,,\n"
                                                                          u"2024-05-06 10:00:07.250,18.0,\n"_s);
    // With no samples the header line still stands, with its newline.
    EXPECT_EQ(trendCsv({}, u"control"_s, u"probe 1"_s), QByteArray("time,control,probe 1\n"));
}

// Puts a visible chart on the fixture's service before anything is connected, so the tests see it
// go from empty to live, and gathers each message it emits with its colour.
class TrendChartTest : public keldra::test::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        chart = std::make_unique<TrendChart>(*service, 140);
        chart->resize(600, 220);
        chart->show();
        // The chart is both sender and context, so the connection ends with it, while messages is
        // still there.
        QObject::connect(chart.get(), &TrendChart::message, chart.get(),
                         [this](const QString &text, const QColor &colour) {
                             messages.append({text, colour});
                         });
    }
    void TearDown() override {
        // The base disconnects the service first, with the chart still there to follow that last
        // change; the slave stays up until the members are destroyed.
        UiFixture::TearDown();
        chart.reset();
    }

    // A Keldra 4410 at 4.5 °C room and -2.0 °C coil; waits for `samples` trend samples.
    void connectAndCollect(qsizetype samples) {
        slave = slaveFor(u"Keldra 4410"_s);
        ASSERT_TRUE(slave->isReady());
        // Registers hold tenths of a degree: 45 reads as 4.5. A negative value travels as its
        // 16-bit two's complement, so -20 is sent as 65516 and reads as -2.0. Both are set before
        // connecting, so the first sample has them already.
        slave->setHolding(5, 45);
        slave->setHolding(6, static_cast<quint16>(-20));
        ASSERT_TRUE(keldra::test::runTask(service->connect(SerialDeviceInfo::desktop(slave->path()))));
        // More samples than asked for may arrive, so tests read the trend's size afterwards
        // instead of relying on the number they passed.
        ASSERT_TRUE(spinUntil([&] { return service->trend().size() >= samples; }, std::chrono::seconds(10)));
        // Hold the trend still while the test looks at it.
        service->setContinuousRead(false);
        // A poll under way when reading is switched off may still deliver; this gives it time to
        // land before a test takes its copy.
        keldra::test::spinFor(std::chrono::milliseconds(50));
    }

    std::unique_ptr<keldra::test::ModbusTestSlave> slave;
    std::unique_ptr<TrendChart> chart;
    QList<QPair<QString, QColor>> messages;
};

TEST_F(TrendChartTest, beforeAnySampleItCollectsAndHasNothingToExport) {
    EXPECT_EQ(chart->footerText(), QString());
    EXPECT_EQ(chart->plot()->accessibleDescription(), u"Collecting data…"_s);
    EXPECT_FALSE(chart->exportButton()->isEnabled());
    EXPECT_EQ(chart->exportButton()->accessibleName(), u"Export trend…"_s);
    EXPECT_EQ(chart->exportButton()->toolTip(), u"Export trend…"_s);
    EXPECT_EQ(chart->roomLegend(), u"Room"_s);
    EXPECT_EQ(chart->coilLegend(), u"Coil"_s);
}

TEST_F(TrendChartTest, followsTheServiceAndSpeaksItsLatestValues) {
    connectAndCollect(3);
    const qsizetype n = service->trend().size();
    EXPECT_TRUE(chart->footerText().endsWith(u" · %1 samples"_s.arg(n))) << chart->footerText().toStdString();
    EXPECT_TRUE(chart->footerText().startsWith(u"Last "_s));
    const QString description = chart->plot()->accessibleDescription();
    EXPECT_TRUE(description.startsWith(u"Room 4.5 °C, Coil -2.0 °C. Last "_s)) << description.toStdString();
    EXPECT_EQ(chart->plot()->accessibleName(), u"Live trend"_s);
    EXPECT_TRUE(chart->exportButton()->isEnabled());

    // A chiller names its series after its probes.
    service->setModelOverride(u"VM 140"_s);
    // Continuous reading is off here, so the legends have to follow the model change without
    // waiting for a new sample.
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().model == u"VM 140"; }));
    EXPECT_EQ(chart->roomLegend(), u"Control"_s);
    EXPECT_EQ(chart->coilLegend(), u"Probe 1"_s);
}

// Reading parameters notifies as often as polling does; the plot is redrawn only when the trend
// itself moves (a sample in, the trend cleared), so a read-all does not repaint it per reply.
TEST_F(TrendChartTest, redrawsThePlotWhenTheTrendMovesNotOnEveryNotification) {
    connectAndCollect(3);
    // Counts paint events and returns false, so that each one still reaches the plot and is drawn.
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } count;
    // Installed once the trend is at rest, so the paints of connecting are not counted. Qt drops
    // the filter by itself when count goes out of scope before the chart.
    chart->plot()->installEventFilter(&count);
    const QString footer = chart->footerText();

    for (const ParamDef &def : service->params().mid(0, 6))
        keldra::test::runTask(service->readParam(def));
    // Qt delivers a requested repaint later through the event loop; without this spin the count
    // would be 0 even if a redraw had been asked for.
    keldra::test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(count.paints, 0);
    EXPECT_EQ(chart->footerText(), footer);

    const qsizetype n = service->trend().size();
    service->setContinuousRead(true);
    ASSERT_TRUE(spinUntil([&] { return service->trend().size() > n; }, std::chrono::seconds(10)));
    service->setContinuousRead(false);
    ASSERT_TRUE(spinUntil([&] { return count.paints > 0; }));
    // The size is read again, since more than one sample may have come in since n was taken.
    EXPECT_TRUE(chart->footerText().endsWith(u" · %1 samples"_s.arg(service->trend().size())))
        << chart->footerText().toStdString();

    // Starts again from zero, so the paint awaited below comes after the samples' own and shows
    // that clearing the trend redraws too.
    count.paints = 0;
    keldra::test::runTask(service->disconnect());
    ASSERT_TRUE(spinUntil([&] { return count.paints > 0; }));
    EXPECT_EQ(chart->footerText(), QString());
    EXPECT_FALSE(chart->exportButton()->isEnabled());
}

TEST_F(TrendChartTest, exportWritesTheSamplesWholeThroughTheChosenPath) {
    connectAndCollect(2);
    const QList<TrendSample> shown = service->trend();
    const QString path = dir.filePath(u"trend.csv"_s);
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older, longer file that must not survive in part\n\n\n\n\n\n\n\n");
    old.close();

    QString suggested;
    // Stands in for the save dialog: it notes the proposed name, in which the model appears in
    // lower case with dashes, and answers with the path to write.
    chart->setPathChooser([&](QWidget *, const QString &proposal) {
        suggested = proposal;
        return path;
    });
    // From the keyboard: Tab to the button, Enter.
    chart->exportButton()->setFocus();
    QTest::keyClick(chart->exportButton(), Qt::Key_Return);

    EXPECT_TRUE(suggested.endsWith(u".csv"_s)) << suggested.toStdString();
    EXPECT_TRUE(suggested.contains(u"keldra-trend-keldra-4410-"_s)) << suggested.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes, trendCsv(shown, u"room"_s, u"coil"_s));
    const QList<QByteArray> lines = bytes.trimmed().split('\n');
    // Trimming removes the final newline, which would otherwise split off an empty last entry;
    // what remains is the header and one line per sample, so 2 samples give 3 lines.
    ASSERT_EQ(lines.size(), shown.size() + 1);
    EXPECT_TRUE(lines[1].endsWith(",4.5,-2.0")) << lines[1].constData();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].first, u"Trend saved to "_s + path);
    EXPECT_EQ(messages[0].second, colors::okGreen());
}

TEST_F(TrendChartTest, aCancelledOrRefusedExportWritesNothing) {
    connectAndCollect(2);
    // Cancelled: no file, no message.
    chart->setPathChooser([](QWidget *, const QString &) { return QString(); });
    // An empty path from the chooser means the user cancelled.
    chart->exportTrend();
    EXPECT_TRUE(messages.isEmpty());

    // A folder that does not exist: a red message naming the failure, and no file anywhere.
    const QString missing = dir.filePath(u"no-such-folder/trend"_s);
    chart->setPathChooser([&](QWidget *, const QString &) { return missing; });
    chart->exportTrend();
    // Exactly one, because the cancelled export above added none.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].first.startsWith(u"Export failed: "_s)) << messages[0].first.toStdString();
    EXPECT_EQ(messages[0].second, colors::alarmRed());
    // The suffix is added to a bare name, so the file to look for is trend.csv, not trend.
    EXPECT_FALSE(QFile::exists(missing + u".csv"_s));

    // A name without a suffix gets ".csv".
    chart->setPathChooser([&](QWidget *, const QString &) { return dir.filePath(u"plain"_s); });
    chart->exportTrend();
    EXPECT_TRUE(QFile::exists(dir.filePath(u"plain.csv"_s)));
}

TEST_F(TrendChartTest, theExportKeepsWhatWasShownWhenTheLinkDropsMeanwhile) {
    connectAndCollect(2);
    // Copied before the export, because the chooser below empties the service's trend.
    const QList<TrendSample> shown = service->trend();
    const QString path = dir.filePath(u"kept.csv"_s);
    // The adapter is pulled while the save dialog is open: the service empties its trend.
    chart->setPathChooser([&](QWidget *, const QString &) {
        // Runs inside exportTrend(), between the request and the writing. The chart must have
        // taken its samples before asking for a path; reading them afterwards would leave a file
        // with only the header.
        keldra::test::runTask(service->disconnect());
        EXPECT_TRUE(service->trend().isEmpty());
        return path;
    });
    chart->exportTrend();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), trendCsv(shown, u"room"_s, u"coil"_s));
}

} // namespace
