// The commands that change or capture a device record what they did into the user's history, read
// back with `keldra history`: each write with what the device held before and what was sent and
// whether the read-back matched, a switch, a capture, an apply with its counts. --no-history
// records nothing, and a history that cannot be written is said once without changing the outcome.
#include "cli_run.h"
#include "config/config_file.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace {

using keldra::ConfigSnapshot;
using keldra::test::CliRun;
using keldra::test::runKeldra;
using keldra::test::SimProcess;

// Each test gets a fresh instance of this fixture, and so its own simulated device and empty data
// folder: events recorded by one test cannot add to the counts in another.
class WriteHistory : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no command runs against
        // a device that did not start.
        ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410")})) << sim.errorText().toStdString();
        // The register counts in tenths, so 40 reads as 4.0, the old value expected of the first
        // recorded write.
        ASSERT_EQ(sim.command(QStringLiteral("set holding 30 40")), QStringLiteral("ok")); // SP 4.0 °C
    }
    // The three prepends run in reverse, so the command ends up first: "write" with
    // {"--allow-writes", "SP=5.6"} becomes write --port <link> --allow-writes SP=5.6. An empty
    // dataHome selects the fixture's own folder, the one events() reads.
    CliRun keldra(const QString &command, QStringList args, const QString &dataHome = {}) {
        args.prepend(sim.linkPath());
        args.prepend(QStringLiteral("--port"));
        args.prepend(command);
        return runKeldra(args, {{QStringLiteral("XDG_DATA_HOME"), dataHome.isEmpty() ? data.path() : dataHome}});
    }
    // The events recorded for slave 1 in the last hour, of one kind.
    nlohmann::json events(const std::string &kind) {
        // Calls runKeldra directly because this query names a slave and no port.
        const CliRun run = runKeldra({QStringLiteral("history"), QStringLiteral("--slave"), QStringLiteral("1"),
                                      QStringLiteral("--from"), QStringLiteral("-1h"), QStringLiteral("--json")},
                                     {{QStringLiteral("XDG_DATA_HOME"), data.path()}});
        // EXPECT, since GoogleTest's ASSERT macros return void and cannot be used in a function
        // with a result. A failed run yields an empty array, which the callers' size checks then
        // report.
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        nlohmann::json found = nlohmann::json::array();
        if (run.exitCode != 0)
            return found;
        const nlohmann::json doc = nlohmann::json::parse(run.out.toStdString());
        for (const auto &event : doc["events"]) {
            if (event["kind"] == kind)
                found.push_back(event);
        }
        return found;
    }
    // Has to follow the place the program uses below XDG_DATA_HOME, because the --no-history check
    // is that no file exists here.
    QString databasePath() const { return data.filePath(QStringLiteral("Keldra/Keldra Console/history.sqlite")); }

    SimProcess sim;
    QTemporaryDir data;
    // Kept apart from the data folder, so that the search for the captured file sees only what the
    // capture wrote.
    QTemporaryDir out;
};

TEST_F(WriteHistory, WritesSwitchesCapturesAndAppliesAreRecordedWithWhatTheyDid) {
    const QString allow = QStringLiteral("--allow-writes");
    const CliRun write = keldra(QStringLiteral("write"), {allow, QStringLiteral("SP=5.6")});
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
    EXPECT_TRUE(write.err.isEmpty()) << write.err.toStdString(); // recording said nothing
    // A device that keeps its old value: written, not confirmed.
    ASSERT_EQ(sim.command(QStringLiteral("keep holding 30")), QStringLiteral("ok"));
    // Exit code 1 reports the failed read-back, yet the attempt is still recorded, as the second
    // expected row.
    EXPECT_EQ(keldra(QStringLiteral("write"), {allow, QStringLiteral("SP=7")}).exitCode, 1);
    // Lets the register change again; otherwise the apply further down could not bring SP to 3.0.
    ASSERT_EQ(sim.command(QStringLiteral("keep none")), QStringLiteral("ok"));
    ASSERT_EQ(keldra(QStringLiteral("switch"), {allow, QStringLiteral("cs6=on")}).exitCode, 0);

    // Captured after the writes and the switch, so the snapshot matches the device and the edit
    // below is the only difference left to apply.
    const CliRun capture = keldra(QStringLiteral("capture"), {QStringLiteral("--out"), out.path()});
    ASSERT_EQ(capture.exitCode, 0) << capture.err.toStdString();
    // List before edited.json is saved to the same folder, or two files would match.
    const QStringList files = QDir(out.path()).entryList({QStringLiteral("*.json")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(out.filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ConfigSnapshot snapshot = ConfigSnapshot::fromJsonBytes(file.readAll());
    file.close();
    bool edited = false;
    for (auto &entry : snapshot.entries) {
        if (entry.label == QStringLiteral("sp31")) {
            // Raw and displayed value are changed together, in the same tenths: 30 is 3.0.
            entry.raw = 30;
            entry.value = QStringLiteral("3.0");
            edited = true;
        }
    }
    ASSERT_TRUE(edited);
    const QString saved = out.filePath(QStringLiteral("edited.json"));
    QFile edit(saved);
    ASSERT_TRUE(edit.open(QIODevice::WriteOnly));
    edit.write(snapshot.toPrettyJson());
    edit.close();
    const CliRun apply = keldra(QStringLiteral("apply"), {saved, allow});
    ASSERT_EQ(apply.exitCode, 0) << apply.err.toStdString();

    const nlohmann::json writes = events("write");

    // Two writes, the switch and the apply's single line make four; the switch is stored under the
    // kind "write" too. Fatal, because the loop below indexes all four.
    ASSERT_EQ(writes.size(), 4u) << writes.dump(2);
    struct Expected {
        const char *code, *oldValue, *newValue;
        bool verified;
    };
    // In the order the commands ran. The new value is what was sent, not what the device ended up
    // with: the second row says 7.0, while the fourth starts again from 5.6.
    const Expected expected[] = {
        {"SP", "4.0°C", "5.6°C", true},
        {"SP", "5.6°C", "7.0°C", false}, // the device kept 5.6
        {"cs6", "OFF", "ON", true},
        {"SP", "5.6°C", "3.0°C", true}, // the apply's line
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(writes[i]["code"], expected[i].code);
        EXPECT_EQ(writes[i]["old"], expected[i].oldValue);
        EXPECT_EQ(writes[i]["new"], expected[i].newValue);
        EXPECT_EQ(writes[i]["verified"], expected[i].verified);
        EXPECT_EQ(writes[i]["origin"], "cli");
    }
    const nlohmann::json captures = events("capture");
    ASSERT_EQ(captures.size(), 1u) << captures.dump(2);
    EXPECT_NE(captures[0]["text"].get<std::string>().find("captured"), std::string::npos);
    EXPECT_EQ(captures[0]["origin"], "cli");
    const nlohmann::json applies = events("apply");
    ASSERT_EQ(applies.size(), 1u) << applies.dump(2);
    // Only the edited entry counts, not every entry in the snapshot. The same apply thus leaves
    // one summary here and one line among the writes.
    EXPECT_NE(applies[0]["text"].get<std::string>().find("Wrote 1 of 1"), std::string::npos) << applies.dump(2);
}

TEST_F(WriteHistory, NoHistoryRecordsNothingAndAHistoryThatCannotBeWrittenLeavesTheOutcomeAsItIs) {
    const CliRun off = keldra(QStringLiteral("write"), {QStringLiteral("--allow-writes"), QStringLiteral("SP=5"),
                                                        QStringLiteral("--no-history")});
    ASSERT_EQ(off.exitCode, 0) << off.err.toStdString();
    EXPECT_FALSE(QFile::exists(databasePath()));

    // A data folder that is a file: no history can be kept there.
    const QString blocked = data.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    // Opening for writing is enough to create the empty file, and no folder can be made beneath
    // it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const CliRun written = keldra(QStringLiteral("write"), {QStringLiteral("--allow-writes"), QStringLiteral("SP=6")}, blocked);
    EXPECT_EQ(written.exitCode, 0) << written.err.toStdString();
    // The read-back took place and matched, even though nothing could be recorded.
    EXPECT_TRUE(written.out.contains(QStringLiteral("(verified)"))) << written.out.toStdString();
    // One newline means one line: the complaint about the history is the whole of the error
    // output.
    EXPECT_EQ(written.err.count(QLatin1Char('\n')), 1) << written.err.toStdString();
    EXPECT_TRUE(written.err.contains(QStringLiteral("history"))) << written.err.toStdString();
    // A failed write stays a failure.
    ASSERT_EQ(sim.command(QStringLiteral("keep holding 30")), QStringLiteral("ok"));
    // The device holds on to 6.0 while 7.0 is sent, so the exit code comes from the read-back; the
    // successful write above shows that an unwritable history alone gives 0.
    const CliRun kept = keldra(QStringLiteral("write"), {QStringLiteral("--allow-writes"), QStringLiteral("SP=7")}, blocked);
    EXPECT_EQ(kept.exitCode, 1) << kept.err.toStdString();
}

} // namespace
