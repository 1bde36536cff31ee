// The window records while it polls, and says where and whether: the Settings page shows the
// database and the recorder's status, a history that cannot be written is said once.
#include "param_page_fixture.h"

#include "history/history_db.h"
#include "history/history_query.h"
#include "history/history_recorder.h"
#include "pages/settings/settings_page.h"
#include "recording/history_recording.h"
#include "shell/tab_pages.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

class WindowHistory : public ParamPageFixture {
protected:
    void start(const QString &path) {
        HistoryRecorder::Options options;
        options.path = path;
        options.commitEvery = 200ms;
        recorder = std::make_unique<HistoryRecorder>(options);
        recording = std::make_unique<HistoryRecording>(*service, *recorder, QStringLiteral("window"));
        home->setHistory(recorder.get());
    }
    void TearDown() override {
        // recording was built on service and recorder, so it goes while both still exist; recorder
        // goes last, after the base TearDown, because home was handed its bare pointer.
        recording.reset();
        ParamPageFixture::TearDown();
        recorder.reset();
    }
    // Switches the window to the settings tab as a side effect, and returns null when the page
    // shown there is not a SettingsPage, so callers assert before using the label.
    QLabel *historyStatus() {
        auto *settings = qobject_cast<SettingsPage *>(showTab(*home, PageKind::settings));
        return settings ? settings->historyStatus() : nullptr;
    }

    // Declared before the two pointers, so it is destroyed after them and the folder outlives a
    // recorder that still has its database there.
    QTemporaryDir data;
    std::unique_ptr<HistoryRecorder> recorder;
    std::unique_ptr<HistoryRecording> recording;
};

TEST_F(WindowHistory, TheWindowsPollingIsRecordedAndTheSettingsPageSaysWhere) {
    const QString path = data.filePath(QStringLiteral("history.sqlite"));
    start(path);
    // One second of margin here and at the end of the query keeps samples stamped near either edge
    // inside the span.
    const qint64 began = QDateTime::currentMSecsSinceEpoch() - 1000;
    ASSERT_TRUE(connectTo(QStringLiteral("Keldra 4410")));
    int cycles = 0;
    QObject::connect(service.get(), &ModbusService::pollCycleFinished, [&] { ++cycles; });
    ASSERT_TRUE(spinUntil([&] { return cycles >= 1; }, 10s));

    QLabel *status = historyStatus();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("Recording\n") + path);
    EXPECT_TRUE(home->transientMessage().isEmpty());

    // Samples are committed at intervals, so they are flushed before a second, read-only
    // connection queries the file.
    ASSERT_TRUE(runTask(recorder->flush()));
    HistoryDb db(path, HistoryDb::Mode::readOnly);
    const HistorySpan span = historySpan(db, recording->site(), 1, began, QDateTime::currentMSecsSinceEpoch() + 1000,
                                         HistoryDetail::raw);
    ASSERT_EQ(span.series.size(), 1);
    EXPECT_EQ(span.series.first().key.model, QStringLiteral("Keldra 4410"));
    EXPECT_GE(span.series.first().points.size(), 2);
    const auto room = service->dashboard().roomTemp;
    ASSERT_TRUE(room);
    // The window's last cycle is the last sample.
    ASSERT_TRUE(runTask(recorder->flush()));
    const HistorySpan now = historySpan(db, recording->site(), 1, began, QDateTime::currentMSecsSinceEpoch() + 1000,
                                        HistoryDetail::raw);
    // The dashboard is read again instead of reusing room, since another poll may finish while
    // runTask waits for the flush.
    EXPECT_DOUBLE_EQ(now.series.first().points.last().mean.first(), *service->dashboard().roomTemp);
}

TEST_F(WindowHistory, AHistoryThatCannotBeWrittenIsSaidOnceAndPollingGoesOn) {
    // A folder that is a file: the database cannot be made there.
    const QString blocked = data.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    start(blocked + QStringLiteral("/history.sqlite"));
    ASSERT_TRUE(connectTo(QStringLiteral("Keldra 4410")));
    // The database is first opened for the first samples.
    ASSERT_TRUE(spinUntil([&] { return recorder->status().state != HistoryStatus::State::recording; }, 5s));
    const QString message = recorder->status().message;
    EXPECT_FALSE(message.isEmpty());
    // The text from the recorder's status has to turn up in both places: whole as the transient
    // message, and as the start of the label, which may carry more after it.
    EXPECT_EQ(home->transientMessage(), message);
    QLabel *status = historyStatus();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().startsWith(message)) << status->text().toStdString();
    // Counting starts after the failure has been seen, so the two cycles come from polling that
    // went on without a working history.
    int cycles = 0;
    QObject::connect(service.get(), &ModbusService::pollCycleFinished, [&] { ++cycles; });
    ASSERT_TRUE(spinUntil([&] { return cycles >= 2; }, 10s));
    EXPECT_TRUE(service->dashboard().lastUpdate.has_value());
}

} // namespace
