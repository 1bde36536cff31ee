// Files are outside input: `keldra apply` with writes allowed, against keldra-sim, of files edited
// and saved with a fresh checksum (as anyone who edits a file can). Every line goes through the
// device's own check and verified write; the frames on the wire show that nothing else went out.
#include "cli_run.h"
#include "config/config_file.h"
#include "coro_test.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

namespace {

using keldra::ConfigEntry;
using keldra::ConfigSnapshot;
using keldra::test::CliRun;
using keldra::test::runKeldra;
using keldra::test::SimProcess;

// Plays a person who edits a capture file by hand: a test captures the simulated controller,
// changes the snapshot in memory, saves it again and gives that file to `compare` or `apply`. What
// happened is then judged from outside the tool, by its exit code and two output streams, by
// registers and coils asked of the simulator, and by the writes it logged. The calls depend on
// order: the simulator must run before a capture, and the log is switched on only after the
// capture and compare runs, so that it covers the apply. The fixture's data folder holds both the
// tool's own data and the edited files, while the capture folder is emptied before it is used
// again.
class ApplyCli : public ::testing::Test {
protected:
    // The data folder is redirected to a temporary one, so the tool neither reads nor changes what
    // the user running the tests has stored.
    CliRun keldra(const QStringList &args) { return runKeldra(args, {{QStringLiteral("XDG_DATA_HOME"), data.path()}}); }
    QStringList port() const { return {QStringLiteral("--port"), sim.linkPath()}; }

    // Sends the commands in order and gives up at the first reply that is not exactly "ok".
    // Callers assert the result, so no test goes on with a half-prepared device. It does not stop
    // a simulator that is already running; tests that loop over cases call sim.stop() at the end
    // of a pass.
    bool startSim(const QString &model, const QStringList &commands = {}) {
        if (!sim.start({QStringLiteral("--model"), model}))
            return false;
        for (const QString &command : commands) {
            if (sim.command(command) != QStringLiteral("ok"))
                return false;
        }
        return true;
    }

    // The device captured into a snapshot, as `keldra capture` saves it.
    std::optional<ConfigSnapshot> capture() {
        // The loop below returns the first JSON file it can open, so a file left by the previous
        // case could be taken for the new capture. Removing the folder takes the directory itself
        // away too, hence the mkpath.
        QDir(out.path()).removeRecursively();
        QDir().mkpath(out.path());
        const CliRun run = keldra(QStringList{QStringLiteral("capture")} + port() +
                                  QStringList{QStringLiteral("--out"), out.path()});
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and would not
        // compile in a function that returns one. Callers assert the returned optional instead.
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        for (const QString &name : QDir(out.path()).entryList({QStringLiteral("*.json")}, QDir::Files)) {
            QFile file(out.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                return ConfigSnapshot::fromJsonBytes(file.readAll());
        }
        ADD_FAILURE() << "capture wrote no JSON file";
        return std::nullopt;
    }

    // The snapshot saved as the program saves it: a valid checksum over whatever it now holds.
    QString save(const ConfigSnapshot &snapshot) {
        // The counter is raised before use, giving edited-1.json, edited-2.json and so on, so two
        // saves in one test never share a name.
        const QString path = data.filePath(QStringLiteral("edited-%1.json").arg(++saved));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed, and so flushed, when it goes out of scope on return. The tool is
        // started after that and reads the full content.
        file.write(snapshot.toPrettyJson());
        return path;
    }

    // Raw count and text are set independently and neither is derived from the other, which lets a
    // case forge a pair that disagrees. Only the first entry with the label changes. An unknown
    // label fails the test, since otherwise an unedited file would be tested unnoticed.
    static void edit(ConfigSnapshot &snapshot, const QString &label, qint64 raw, const QString &text) {
        for (ConfigEntry &e : snapshot.entries) {
            if (e.label == label) {
                e.raw = raw;
                e.value = text;
                return;
            }
        }
        ADD_FAILURE() << "no entry " << label.toStdString();
    }

    // The reply has the form "ok 40"; dropping three characters leaves "40". Addresses are one
    // below the number in an sp label: sp31 is register 30 and sp78 is register 77.
    int holding(int addr) { return sim.command(QStringLiteral("get holding %1").arg(addr)).mid(3).toInt(); }

    QTemporaryDir data;
    QTemporaryDir out;
    SimProcess sim;
    int saved = 0;
};

TEST_F(ApplyCli, ForgedLinesAreRefusedWithTheirReasonAndNothingIsSent) {
    // The forging step is a function, not a label and a value, because some cases need more: one
    // also changes the file's temperature scale, another first reads a different entry to work out
    // its number.
    struct Case {
        const char *name;
        QString model;
        QStringList setup;                                // sim commands before the capture
        std::function<void(ConfigSnapshot &)> forge;      // the edit, saved with a fresh checksum
        QString label;
        QString reason;                                   // the start of what apply says of the line
        int addr;                                         // the register that must keep its value
        QString shown = {};                               // compare's file column: what a write would send
                                                          // (empty: the file's own text, which agrees)
    };
    const QList<Case> cases = {
        {"out of the range", QStringLiteral("Keldra 4410"), {},
         [](ConfigSnapshot &s) { edit(s, QStringLiteral("sp31"), 3000, QStringLiteral("300.0")); }, QStringLiteral("sp31"),
         QStringLiteral("Value must be between -50.0 and 150.0 °C"), 30},
        {"value text that disagrees with its raw", QStringLiteral("Keldra 4410"), {},
         [](ConfigSnapshot &s) { edit(s, QStringLiteral("sp31"), 3000, QStringLiteral("5.5")); }, QStringLiteral("sp31"),
         QStringLiteral("The file says 5.5 but its raw count 3000 stands for 300.0°C"), 30, QStringLiteral("300.0")},
        {"an option not offered", QStringLiteral("Keldra 4410"), {},
         [](ConfigSnapshot &s) { edit(s, QStringLiteral("sp40"), 3, QStringLiteral("3")); }, QStringLiteral("sp40"),
         QStringLiteral("3 is not one of the values E1 offers"), 39},
        {"too many decimals for whole degrees", QStringLiteral("Keldra 4410"), {QStringLiteral("set holding 4 1")},
         [](ConfigSnapshot &s) {
             // Scale, raw count and text agree here (55 × 0.1 = 5.5), so the refusal can come only
             // from the device, which was set to whole degrees before the capture.
             s.tempScaling = 0.1;
             edit(s, QStringLiteral("sp31"), 55, QStringLiteral("5.5"));
         },
         QStringLiteral("sp31"), QStringLiteral("Decimals are not allowed for this parameter"), 30},
        {"a limit that follows another parameter (SP above HS)", QStringLiteral("RCX 1800T"), {},
         [](ConfigSnapshot &s) {
             // HS is at register 35; SP may go up to one below it.
             qint64 hs = 0;
             // Raw counts are unsigned 16-bit values, so those above 32767 are turned back into
             // negatives: 65336 becomes -200, which is -20.0.
             for (const ConfigEntry &e : s.entries) {
                 if (e.label == QStringLiteral("sp36"))
                     hs = e.raw > 32767 ? e.raw - 65536 : e.raw;
             }
             // Five above HS is six past the highest permitted count. With hs at -200 the sum is
             // -195; the mask stores it as 65341 and the text becomes "-19.5", so the pair agrees
             // and only the limit can refuse it.
             edit(s, QStringLiteral("sp31"), (hs + 5) & 0xFFFF, QString::number(double(hs + 5) / 10, 'f', 1));
         },
         QStringLiteral("sp31"), QStringLiteral("Value must be between "), 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startSim(c.model, c.setup)) << sim.errorText().toStdString();
        auto snapshot = capture();
        ASSERT_TRUE(snapshot);
        c.forge(*snapshot);
        const QString file = save(*snapshot);
        // Read from the simulator after the capture and before the tool is given the forged file,
        // as the value the register must still have at the end.
        const int before = holding(c.addr);
        QString shown = c.shown;
        // Unless the case names its own text, compare must show the file's text as it stands. The
        // disagreeing case names 300.0, because the raw count 3000 is what counts there and not
        // the written 5.5.
        for (const ConfigEntry &e : snapshot->entries) {
            if (e.label == c.label && shown.isEmpty())
                shown = e.value;
        }

        // Compare runs without --allow-writes and must already give the reason that apply gives
        // later, so a reader of the comparison learns beforehand which line will be refused.
        const CliRun compare = keldra(QStringList{QStringLiteral("compare")} + port() + QStringList{file});
        EXPECT_TRUE(
            compare.out.contains(QStringLiteral("file: ") + shown + QStringLiteral("  (not written: ") + c.reason))
            << compare.out.toStdString();

        ASSERT_TRUE(sim.logFrames());
        // --only narrows the run to the forged line, which is why the summary counts 0 of 1
        // whatever else the file holds.
        const CliRun apply = keldra(QStringList{QStringLiteral("apply")} + port() +
                                    QStringList{file, QStringLiteral("--allow-writes"), QStringLiteral("--only"), c.label});
        EXPECT_EQ(apply.exitCode, 1);
        EXPECT_TRUE(apply.out.startsWith(QStringLiteral("Wrote 0 of 1 · failed: ") + c.label)) << apply.out.toStdString();
        EXPECT_TRUE(apply.err.contains(c.label + QStringLiteral(": ") + c.reason)) << apply.err.toStdString();
        // An unchanged register alone would not prove this: a write of the same value, or one the
        // device turned down, would also leave it as it was. The log has to be empty as well.
        EXPECT_EQ(sim.loggedWrites(), QStringList{});
        EXPECT_EQ(holding(c.addr), before);
        sim.stop();
    }
}

TEST_F(ApplyCli, AFileOfAnotherControllerCodeIsComparedButNeverApplied) {
    ASSERT_TRUE(startSim(QStringLiteral("RCX 3050"))) << sim.errorText().toStdString();
    auto snapshot = capture();
    ASSERT_TRUE(snapshot && snapshot->controllerCode);
    // Kept before the next statement overwrites the code in the snapshot, as the expected message
    // names both.
    const int own = *snapshot->controllerCode;
    snapshot->controllerCode = own == 3050 ? 5002 : 3050; // the model's other code
    // One setting in whole minutes changed, so there is something to write.
    for (ConfigEntry &e : snapshot->entries) {
        // The count must be above zero so that taking one off stays non-negative, and the text
        // follows it (30 becomes 29 and "29"). The edited line is consistent in itself, which
        // leaves the controller code as the ground for refusal. One changed entry is enough, so
        // the loop stops there.
        if (e.label.startsWith(QStringLiteral("sp")) && e.unit == QStringLiteral("Min") && e.raw > 0) {
            e.raw -= 1;
            e.value = QString::number(e.raw);
            break;
        }
    }
    const QString file = save(*snapshot);
    const QString refusal = QStringLiteral("That file is from controller code %1; this controller reports code %2, so it will not be applied")
                                .arg(*snapshot->controllerCode)
                                .arg(own);

    const CliRun compare = keldra(QStringList{QStringLiteral("compare")} + port() + QStringList{file});
    // For compare the foreign code is only a notice on the error stream and the run succeeds; for
    // apply the same sentence ends the run with exit code 1.
    EXPECT_EQ(compare.exitCode, 0);
    EXPECT_TRUE(compare.err.contains(refusal)) << compare.err.toStdString();
    ASSERT_TRUE(sim.logFrames());
    const CliRun apply = keldra(QStringList{QStringLiteral("apply")} + port() + QStringList{file, QStringLiteral("--allow-writes")});
    EXPECT_EQ(apply.exitCode, 1);
    EXPECT_TRUE(apply.err.contains(refusal)) << apply.err.toStdString();
    EXPECT_EQ(sim.loggedWrites(), QStringList{});
}

// The four commands come to differ in two ways: cs4 and sp78 are forged in the file, while cs2 and
// cs3 are left as captured and differ because the device goes into alarm afterwards. The capture
// therefore has to come before the alarm is raised.
TEST_F(ApplyCli, CommandsAreNeverTakenFromAFile) {
    ASSERT_TRUE(startSim(QStringLiteral("Keldra 4410"))) << sim.errorText().toStdString();
    // Captured while healthy: the mute reads "Clear" and the log reset "Idle".
    auto healthy = capture();
    ASSERT_TRUE(healthy);
    // A forged log reset request and factory reset (FS, register 77) on top.
    edit(*healthy, QStringLiteral("cs4"), 1, QStringLiteral("Requested"));
    edit(*healthy, QStringLiteral("sp78"), 1, QStringLiteral("Factory Set"));
    const QString file = save(*healthy);
    // The controller goes into alarm: the mute and the fault reset coils read active.
    ASSERT_EQ(sim.command(QStringLiteral("raise 21 1")), QStringLiteral("ok"));
    // The coil does not have to follow the raised alarm at once, so it is polled. A compare
    // started too early could still find the mute unchanged.
    ASSERT_TRUE(keldra::test::spinUntil([&] { return sim.command(QStringLiteral("get coil 2")) == QStringLiteral("ok 1"); }));

    // Shown for information, each line saying why it is not written.
    const CliRun compare = keldra(QStringList{QStringLiteral("compare")} + port() + QStringList{file});
    const QStringList shown = compare.out.split(QLatin1Char('\n'));
    for (const QString &label :
         {QStringLiteral("cs2"), QStringLiteral("cs3"), QStringLiteral("cs4"), QStringLiteral("sp78")}) {
        // Anchored at the line start and closed by a space, so a longer label that begins the same
        // way, or a mention further along a line, is not matched.
        const QStringList line = shown.filter(QRegularExpression(QStringLiteral("^") + label + QStringLiteral(" ")));
        ASSERT_EQ(line.size(), 1) << label.toStdString() << ": " << compare.out.toStdString();
        EXPECT_TRUE(line.first().contains(QStringLiteral("(not written: A command, not a setting")))
            << line.first().toStdString();
    }

    ASSERT_TRUE(sim.logFrames());
    // Both runs share one log. Without --only, commands are passed over and finding nothing to
    // write is a success; naming them is a request that cannot be met, so the second run exits
    // with 1.
    const CliRun all = keldra(QStringList{QStringLiteral("apply")} + port() + QStringList{file, QStringLiteral("--allow-writes")});
    const CliRun named = keldra(QStringList{QStringLiteral("apply")} + port() +
                                QStringList{file, QStringLiteral("--allow-writes"), QStringLiteral("--only"),
                                            QStringLiteral("cs2,cs3,cs4,sp78")});
    EXPECT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_EQ(all.out,
              QStringLiteral("Nothing to write: only commands differ (cs2, cs3, cs4, sp78), and they are never written "
                             "from a file\n"))
        << all.out.toStdString();
    EXPECT_EQ(named.exitCode, 1);
    for (const QString &label :
         {QStringLiteral("cs2"), QStringLiteral("cs3"), QStringLiteral("cs4"), QStringLiteral("sp78")})
        EXPECT_TRUE(named.err.contains(label + QStringLiteral(": A command, not a setting"))) << named.err.toStdString();
    // Nothing else differs: no frame at all, neither to a coil nor to a register.
    EXPECT_EQ(sim.loggedWrites(), QStringList{}) << all.out.toStdString() << all.err.toStdString();
    EXPECT_EQ(sim.command(QStringLiteral("get coil 2")), QStringLiteral("ok 1")) << "the alarm was muted by a file";
    EXPECT_EQ(holding(77), 0) << "the factory defaults were restored by a file";
}

TEST_F(ApplyCli, ValuesHeldInTenthsAreWrittenWithTheDevicesOwnScale) {
    // The file's side (scale, raw count and text) is kept apart from the device's side (setup
    // commands and the count it must end up with), since the two may use different scales.
    struct Case {
        const char *name;
        QStringList device;    // the device being written to
        double fileScaling;
        qint64 fileRaw;
        QString fileText;
        int sent;              // the raw the set point register must hold afterwards
    };
    const Case cases[] = {
        // Whole degrees, the set point held in tenths (400 reads 40.0): 5.5 goes out as 55, not 6.
        {"tenths onto a whole-degree controller that holds tenths",
         {QStringLiteral("set holding 4 1"), QStringLiteral("set holding 30 400")}, 0.1, 55, QStringLiteral("5.5"), 55},
        // A file from such a controller: raw 400 at whole degrees is 40.0, written as 400 in tenths.
        {"tenths-held onto tenths", {}, 1.0, 400, QStringLiteral("40.0"), 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startSim(QStringLiteral("Keldra 4410"), c.device)) << sim.errorText().toStdString();
        auto snapshot = capture();
        ASSERT_TRUE(snapshot);
        // Replaces the scale the capture recorded, so the file claims to come from a controller
        // set differently from the one it is applied to.
        snapshot->tempScaling = c.fileScaling;
        edit(*snapshot, QStringLiteral("sp31"), c.fileRaw, c.fileText);
        const QString file = save(*snapshot);
        const CliRun apply = keldra(QStringList{QStringLiteral("apply")} + port() +
                                    QStringList{file, QStringLiteral("--allow-writes"), QStringLiteral("--only"), QStringLiteral("sp31")});
        EXPECT_EQ(apply.exitCode, 0) << apply.out.toStdString() << apply.err.toStdString();
        EXPECT_EQ(apply.out.trimmed(), QStringLiteral("Wrote 1 of 1"));
        // Asked of the simulator and not of the tool, so a wrong scale used for both writing and
        // reading back would still show.
        EXPECT_EQ(holding(30), c.sent);
        sim.stop();
    }
}

TEST_F(ApplyCli, AControllerThatKeepsItsOldValueGetsNoSuccessMessage) {
    ASSERT_TRUE(startSim(QStringLiteral("Keldra 4410"), {QStringLiteral("set holding 30 40")})) << sim.errorText().toStdString();
    auto snapshot = capture();
    ASSERT_TRUE(snapshot);
    edit(*snapshot, QStringLiteral("sp31"), 56, QStringLiteral("5.6"));
    const QString file = save(*snapshot);
    // Set after the capture, and the register was given 40 at the start, so the value reported
    // back is known in advance to be 4.0.
    ASSERT_EQ(sim.command(QStringLiteral("keep holding 30")), QStringLiteral("ok"));

    // No --only is needed: the file came from this same device and one entry was edited, so a
    // single line is left to write.
    const CliRun apply = keldra(QStringList{QStringLiteral("apply")} + port() + QStringList{file, QStringLiteral("--allow-writes")});
    EXPECT_EQ(apply.exitCode, 1);
    EXPECT_EQ(apply.out.trimmed(), QStringLiteral("Wrote 0 of 1 · not held: sp31"));
    EXPECT_TRUE(apply.err.contains(QStringLiteral("sp31: Written, but the controller reports 4.0°C"))) << apply.err.toStdString();

    // The same register reached by its code SP instead of the label sp31. The direct write command
    // must read the value back too and must not print its success word.
    const CliRun write = keldra(QStringList{QStringLiteral("write")} + port() +
                                QStringList{QStringLiteral("--allow-writes"), QStringLiteral("SP=5.6")});
    EXPECT_EQ(write.exitCode, 1);
    EXPECT_FALSE(write.out.contains(QStringLiteral("verified"))) << write.out.toStdString();
    EXPECT_TRUE(write.err.contains(QStringLiteral("SP: Written, but the controller reports 4.0°C"))) << write.err.toStdString();

    // The same check for a coil. Here the label number is the coil address itself, unlike the sp
    // labels, which are one above their register.
    ASSERT_EQ(sim.command(QStringLiteral("keep coil 6")), QStringLiteral("ok"));
    const CliRun flip = keldra(QStringList{QStringLiteral("switch")} + port() +
                               QStringList{QStringLiteral("--allow-writes"), QStringLiteral("cs6=on")});
    EXPECT_EQ(flip.exitCode, 1) << flip.out.toStdString();
    EXPECT_FALSE(flip.out.contains(QStringLiteral("set to"))) << flip.out.toStdString();
    EXPECT_TRUE(flip.err.contains(QStringLiteral("cs6: Written, but the controller reports OFF")))
        << flip.err.toStdString();
    EXPECT_EQ(holding(30), 40);
}

} // namespace
