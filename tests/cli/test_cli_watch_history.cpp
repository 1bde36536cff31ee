// `keldra watch` records into the user's history, read back with `keldra history`: one device,
// a whole site, turned off with --no-history, and a history that cannot be written.
#include "cli_run.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace keldra::test;

namespace {

class WatchHistory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.startSite({QStringLiteral("RCX 3050@1"), QStringLiteral("KD-SCU-08@2")}))
            << sim.errorText().toStdString();
    }
    CliRun keldra(const QString &command, QStringList args, const QString &dataHome = {}) {
        args.prepend(sim.linkPath());
        args.prepend(QStringLiteral("--port"));
        args.prepend(command);
        return runKeldra(args, {{QStringLiteral("XDG_DATA_HOME"), dataHome.isEmpty() ? data.path() : dataHome}});
    }
    nlohmann::json history(int slave) {
        const CliRun run = keldra(QStringLiteral("history"), {QStringLiteral("--slave"), QString::number(slave),
                                                              QStringLiteral("--from"), QStringLiteral("-1h"),
                                                              QStringLiteral("--json")});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return run.exitCode == 0 ? nlohmann::json::parse(run.out.toStdString()) : nlohmann::json();
    }
    QString databasePath() const { return data.filePath(QStringLiteral("Keldra/Keldra Console/history.sqlite")); }

    SimProcess sim;
    QTemporaryDir data;
};

TEST_F(WatchHistory, AWatchOfOneDeviceAndOfASiteIsRecordedUnderTheAdaptersSite) {
    const CliRun one = keldra(QStringLiteral("watch"), {QStringLiteral("--cycles"), QStringLiteral("2"), QStringLiteral("--json")});
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    EXPECT_TRUE(one.err.isEmpty()) << one.err.toStdString(); // recording said nothing
    nlohmann::json doc = history(1);
    ASSERT_EQ(doc["series"].size(), 1u);
    EXPECT_EQ(doc["series"][0]["model"], "RCX 3050");
    EXPECT_EQ(doc["series"][0]["points"].size(), 2u);

    // Three rounds for two samples of slave 2: on a loaded machine its first ask may go unanswered,
    // and a slave never heard from has no series to record a silence in.
    const CliRun site = keldra(QStringLiteral("watch"), {QStringLiteral("--slaves"), QStringLiteral("1,2"),
                                                         QStringLiteral("--cycles"), QStringLiteral("3")});
    ASSERT_EQ(site.exitCode, 0) << site.err.toStdString();
    doc = history(2);
    ASSERT_EQ(doc["series"].size(), 1u);
    EXPECT_EQ(doc["series"][0]["model"], "KD-SCU-08");
    EXPECT_GE(doc["series"][0]["points"].size(), 2u);
    EXPECT_GT(history(1)["series"][0]["points"].size(), 2u); // the active one, in the same series
}

TEST_F(WatchHistory, NoHistoryRecordsNothingAndAHistoryThatCannotBeWrittenIsSaidOnceWhileTheWatchGoesOn) {
    const CliRun off = keldra(QStringLiteral("watch"), {QStringLiteral("--cycles"), QStringLiteral("1"), QStringLiteral("--no-history")});
    ASSERT_EQ(off.exitCode, 0) << off.err.toStdString();
    EXPECT_FALSE(QFile::exists(databasePath()));

    // A data folder that is a file: no history can be kept there.
    const QString blocked = data.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const CliRun watched = keldra(QStringLiteral("watch"), {QStringLiteral("--cycles"), QStringLiteral("3")}, blocked);
    EXPECT_EQ(watched.exitCode, 0) << watched.err.toStdString();
    EXPECT_EQ(watched.out.count(QStringLiteral("Cycle ")), 3);
    EXPECT_EQ(watched.err.count(QLatin1Char('\n')), 1) << watched.err.toStdString();
    EXPECT_TRUE(watched.err.contains(QStringLiteral("history"))) << watched.err.toStdString();
}

} // namespace
