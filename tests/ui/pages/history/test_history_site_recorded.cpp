// The History tab over what the window itself recorded: keldra-sim with four devices, the site
// monitor and the recorder on a database of the test; an alarm raised and cleared on the slave
// shown and on another, a set point written through the Set page. The tab shows the samples, the
// alarm period and the write; its CSV and its report hold them; the other slave's tile leads to
// its own history with its alarm.
#include "history/history_recorder.h"
#include "pages/controller/controller_set_page.h"
#include "pages/history/history_page.h"
#include "pages/history/history_plot.h"
#include "pages/history/history_report.h"
#include "recording/history_recording.h"
#include "site_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using keldra::test::runTask;
using keldra::test::spinFor;
using keldra::test::spinUntil;

namespace {

QString screenshotDir() {
    QString dir = qEnvironmentVariable("KELDRA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = qEnvironmentVariable("KELDRA_BUILD_DIR", QDir::tempPath()) + u"/ui-screenshots"_s;
    QDir().mkpath(dir);
    return dir;
}

QString pdfText(const QString &path) {
    QProcess process;
    process.start(u"pdftotext"_s, {u"-layout"_s, u"-enc"_s, u"UTF-8"_s, path, u"-"_s});
    if (!process.waitForFinished(30000))
        return {};
    QString text = QString::fromUtf8(process.readAllStandardOutput());
    static const QRegularExpression spaces(u"[ \\t]+"_s);
    return text.replace(spaces, u" "_s);
}

class HistorySiteRecorded : public keldra::test::SiteFixture {
protected:
    void TearDown() override {
        recording.reset();
        SiteFixture::TearDown();
        recorder.reset();
    }

    // The window as the program builds it: the monitor, the recorder following the polled device
    // and the whole site, the screen.
    bool openRecorded() {
        path = dir.filePath(u"history.sqlite"_s);
        HistoryRecorder::Options options;
        options.path = path;
        options.commitEvery = 200ms;
        recorder = std::make_unique<HistoryRecorder>(options);
        recording = std::make_unique<HistoryRecording>(*service, *recorder, u"window"_s);
        monitor = std::make_unique<SiteMonitor>(*service, files.get(), timings);
        recording->watchSite(*monitor);
        home = std::make_unique<HomeScreen>(*service, *bridges, nullptr, monitor.get());
        home->setHistory(recorder.get());
        home->resize(1280, 800);
        home->show();
        return runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath())));
    }

    // The History tab of the slave shown, over the test's database, for the span recorded.
    HistoryPage *history() {
        auto *page = qobject_cast<HistoryPage *>(keldra::test::showTab(*home, PageKind::history));
        if (!page)
            return nullptr;
        const int before = page->resultsShown();
        page->setDatabasePath(path);
        page->showWindow({began - 5000, QDateTime::currentMSecsSinceEpoch() + 5000});
        EXPECT_TRUE(spinUntil([&] { return page->resultsShown() > before && !page->querying(); }, 10s));
        EXPECT_TRUE(spinUntil([&] { return page->plot()->pictureCurrent(); }, 10s));
        return page;
    }

    // Raised until the monitor sees it, for a few rounds, then cleared until it is gone.
    void alarmPeriod(int slave, const QString &address) {
        SCOPED_TRACE(slave);
        ASSERT_EQ(sim.command(u"@%1 raise %2"_s.arg(slave).arg(address)), u"ok"_s);
        ASSERT_TRUE(spinUntil([&] { return monitor->slave(slave)->inAlarm(); }, 15s));
        spinFor(1500ms);
        ASSERT_EQ(sim.command(u"@%1 clear %2"_s.arg(slave).arg(address)), u"ok"_s);
        ASSERT_TRUE(spinUntil([&] { return !monitor->slave(slave)->inAlarm(); }, 15s));
    }

    QString path;
    qint64 began = QDateTime::currentMSecsSinceEpoch();
    std::unique_ptr<HistoryRecorder> recorder;
    std::unique_ptr<HistoryRecording> recording;
};

TEST_F(HistorySiteRecorded, WhatTheWindowRecordedIsInTheTabItsCsvAndItsReport) {
    ASSERT_TRUE(startSite({u"RCX 3050@1"_s, u"VM 140@2"_s, u"KD-SCU-08@3"_s, u"EMT-610@4"_s},
                          {{1, u"Cold room 1"_s}, {2, u"Chiller"_s}, {3, u"Scanner hall"_s}, {4, u"Meter room"_s}}));
    ASSERT_TRUE(openRecorded());
    ASSERT_TRUE(waitUntilRead()) << service->status().toStdString();
    spinFor(2s); // samples before the alarms
    alarmPeriod(1, u"28 0"_s); // the slave shown
    alarmPeriod(2, u"21 9"_s); // a slave of the overview only

    // The set point, one step down, through the Set page: written and read back.
    sitePage()->choose(1);
    ASSERT_TRUE(spinUntil([&] { return home->currentPage() == home->tabPage(PageKind::home); }, 10s));
    auto *set = qobject_cast<ControllerSetPage *>(keldra::test::showTab(*home, PageKind::set));
    ASSERT_TRUE(set);
    service->setReadOnly(false); // writes are off until the technician turns them on
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().setpoint.has_value(); }, 10s));
    const double before = *service->dashboard().setpoint;
    set->minusButton()->click();
    const double after = *set->pending();
    ASSERT_LT(after, before);
    set->applyButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !set->isBusy(); }, 15s));
    ASSERT_EQ(set->lastMessage(), u"Setpoint written: "_s + service->fmtTemp(after));
    spinFor(1500ms);
    ASSERT_TRUE(runTask(recorder->flush()));

    // The tab of the slave shown: its samples, its alarm shaded, the write marked.
    HistoryPage *page = history();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->stateText().isEmpty()) << page->stateText().toStdString();
    const PlotModel &model = page->plot()->model();
    ASSERT_FALSE(model.channels.isEmpty());
    qsizetype points = 0;
    for (const auto &segment : model.channels.first().segments)
        points += segment.size();
    EXPECT_GE(points, 5);
    EXPECT_EQ(model.alarms.size(), 1);
    ASSERT_EQ(model.writes.size(), 1);
    EXPECT_TRUE(model.writes[0].verified);
    const QString description = page->plot()->accessibleDescription();
    EXPECT_TRUE(description.contains(u"1 alarm"_s)) << description.toStdString();
    EXPECT_TRUE(description.contains(u"Writes: "_s)) << description.toStdString();
    EXPECT_TRUE(description.contains(service->fmtTemp(after).section(u' ', 0, 0))) << description.toStdString();
    QStringList kinds;
    for (int i = 0; i < page->eventsList()->topLevelItemCount(); ++i)
        kinds << page->eventsList()->topLevelItem(i)->text(1);
    EXPECT_TRUE(kinds.join(u' ').contains(u"Alarm"_s)) << kinds.join(u", "_s).toStdString();
    EXPECT_TRUE(kinds.join(u' ').contains(u"Write"_s)) << kinds.join(u", "_s).toStdString();

    const QString folder = screenshotDir();
    auto shoot = [&](const QString &name, int w) {
        home->resize(w, 800);
        home->resize(w, 800);
        spinFor(80ms);
        EXPECT_TRUE(spinUntil([&] { return page->plot()->pictureCurrent(); }, 10s));
        EXPECT_TRUE(home->grab().save(folder + u"/history-recorded-"_s + name + u".png"_s));
    };
    shoot(u"wide"_s, 1280);
    shoot(u"narrow"_s, 360);
    home->resize(1280, 800);

    // The CSV of the span.
    const QString csvPath = dir.filePath(u"span.csv"_s);
    page->setPathChooser([&](QWidget *, const QString &) { return csvPath; });
    QString saved;
    QObject::connect(page, &HistoryPage::message, [&](const QString &text, const QColor &) { saved = text; });
    page->exportCsv();
    ASSERT_TRUE(spinUntil([&] { return !saved.isEmpty(); }, 10s));
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << saved.toStdString();
    const QString csvText = QString::fromUtf8(csv.readAll());
    EXPECT_GE(csvText.count(u'\n'), 10);
    EXPECT_TRUE(csvText.contains(u"alarm"_s, Qt::CaseInsensitive));
    EXPECT_TRUE(csvText.contains(u"write"_s, Qt::CaseInsensitive));

    // The report of the span for this controller.
    HistoryReportAction *report = page->reportAction();
    report->setAsker([&](QWidget *, const HistoryReportAction::Offer &offer) {
        return std::optional<HistoryReportAction::Choice>(HistoryReportAction::Choice{offer.proposed.window, false});
    });
    const QString pdfPath = dir.filePath(u"record.pdf"_s);
    report->setPathChooser([&](QWidget *, const QString &) { return pdfPath; });
    report->setOpener([](const QUrl &) { return true; });
    std::optional<bool> finished;
    QObject::connect(report, &HistoryReportAction::finished, [&](bool ok) { finished = ok; });
    page->reportButton()->click();
    ASSERT_TRUE(spinUntil([&] { return finished.has_value(); }, 20s));
    ASSERT_TRUE(*finished);
    const QString text = pdfText(pdfPath);
    EXPECT_TRUE(text.contains(u"Cold room 1"_s) || text.contains(u"RCX 3050"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"verified"_s, Qt::CaseInsensitive)) << text.toStdString();
    // What the Set page showed before the write is the write's old value.
    EXPECT_TRUE(text.contains(service->fmtTemp(before) + u" -> "_s + service->fmtTemp(after))) << text.toStdString();
    QProcess::execute(u"pdftoppm"_s, {u"-png"_s, u"-r"_s, u"60"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, pdfPath,
                                      folder + u"/history-recorded-report"_s});
    QFile::copy(pdfPath, folder + u"/history-recorded-report.pdf"_s);
    QFile::remove(folder + u"/history-recorded-report.txt"_s);
    QFile dump(folder + u"/history-recorded-report.txt"_s);
    if (dump.open(QIODevice::WriteOnly))
        dump.write(text.toUtf8());

    // The chiller's tile: its own history with its alarm.
    keldra::test::showTab(*home, PageKind::site);
    sitePage()->choose(2);
    ASSERT_TRUE(spinUntil([&] {
        return service->slaveId() == 2 && service->dashboard().model == u"VM 140"_s &&
               home->currentPage() == home->tabPage(PageKind::home);
    }, 15s));
    HistoryPage *chiller = history();
    ASSERT_TRUE(chiller);
    EXPECT_TRUE(chiller->stateText().isEmpty()) << chiller->stateText().toStdString();
    EXPECT_EQ(chiller->plot()->model().alarms.size(), 1);
    EXPECT_TRUE(chiller->plot()->model().writes.isEmpty());
    EXPECT_TRUE(chiller->plot()->accessibleDescription().contains(u"1 alarm"_s))
        << chiller->plot()->accessibleDescription().toStdString();
    shoot(u"chiller"_s, 1280);
}

} // namespace
