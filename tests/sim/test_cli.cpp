// keldra-sim's command line, its life as a process (READY, the link, clean exits) and the answers
// of the control socket.

#include "sim_process.h"

#include "catalogue/register_metadata.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace keldra::test {
namespace {

// exitCode starts at -1, a value no test here expects, so a run that never started, hung or
// crashed cannot pass for a real exit code.
struct SimRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Meant for runs that end by themselves. waitForFinished keeps draining both pipes into QProcess's
// buffers, so the child cannot stall on a full pipe, and the streams are read in one go
// afterwards. A child still running after 10 s is killed and comes back as exitCode -1 with empty
// texts.
SimRun runSim(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(SimProcess::binaryPath(), arguments);
    SimRun run;
    if (!process.waitForFinished(10000)) {
        process.kill();
        // Waits for the killed child to be gone before the QProcess is destroyed.
        process.waitForFinished();
        return run;
    }
    // exitCode() means something only after a normal exit, so a crash is mapped to -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

struct UsageCase {
    QStringList arguments;
    const char *message;
};

// Each row starts its own process. The rows go just past the limits, such as 0 and 248 for a slave
// range of 1 to 247, and give the meter's options to a controller. No row passes --seconds, so a
// command line accepted by mistake would keep serving until runSim kills it, and would show as -1
// instead of 2.
TEST(SimCli, usageErrorsExitWith2AndSayWhatIsWrong) {
    const auto m = QStringLiteral("--model");
    const auto rcx = QStringLiteral("RCX 3050");
    const auto emt = QStringLiteral("EMT-610");
    const UsageCase cases[] = {
        {{}, "Missing --model"},
        {{m, QStringLiteral("RCX 9999")}, "Unknown model \"RCX 9999\""},
        {{m}, "Missing value after '--model'"},
        {{m, rcx, QStringLiteral("--slave"), QStringLiteral("0")}, "--slave must be a whole number from 1 to 247"},
        {{m, rcx, QStringLiteral("--slave"), QStringLiteral("248")}, "--slave must be a whole number from 1 to 247"},
        {{m, rcx, QStringLiteral("--slave"), QStringLiteral("one")}, "--slave must be"},
        {{m, rcx, QStringLiteral("--baud"), QStringLiteral("1234")}, "--baud must be one of"},
        {{m, emt, QStringLiteral("--float-order"), QStringLiteral("middle")}, "--float-order must be"},
        {{m, rcx, QStringLiteral("--float-order"), QStringLiteral("bigEndian")}, "applies to the meter"},
        {{m, emt, QStringLiteral("--input-shift"), QStringLiteral("2")}, "--input-shift must be 0 or 1"},
        {{m, rcx, QStringLiteral("--input-shift"), QStringLiteral("1")}, "applies to the meter"},
        {{m, rcx, QStringLiteral("--seconds"), QStringLiteral("-1")}, "--seconds must be a number above 0"},
        {{m, rcx, QStringLiteral("--speed"), QStringLiteral("0")}, "--speed must be a number above 0"},
        {{m, rcx, QStringLiteral("--frobnicate")}, "Unknown option 'frobnicate'"},
        {{m, rcx, QStringLiteral("extra")}, "Unexpected argument \"extra\""},
        {{m, rcx, m, rcx}, "given more than once"},
        {{m, rcx, QStringLiteral("--drop-rate"), QStringLiteral("1.5")}, "--drop-rate must be a probability from 0 to 1"},
        {{m, rcx, QStringLiteral("--noise-rate"), QStringLiteral("-0.1")}, "--noise-rate must be a probability"},
        {{m, rcx, QStringLiteral("--delay-max"), QStringLiteral("60001")}, "--delay-max must be a whole number"},
        {{m, rcx, QStringLiteral("--seed"), QStringLiteral("-3")}, "--seed must be a whole number from 0"},
        {{m, rcx, QStringLiteral("--history"), QStringLiteral("")}, "--history needs a file name"},
    };
    for (const UsageCase &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const SimRun run = runSim(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
        // READY tells a waiting program that the link can be opened, so a refused command line
        // must not print it.
        EXPECT_FALSE(run.out.contains(QStringLiteral("READY")));
    }
}

TEST(SimCli, helpNamesTheOptionsAndEveryModel) {
    const SimRun run = runSim({QStringLiteral("--help")});
    EXPECT_EQ(run.exitCode, 0);
    // The model names come from the catalogue, so a model added there has to show up in the help
    // text too.
    for (const QString &word : builtinModelKeys() + QStringList{QStringLiteral("--pace"), QStringLiteral("--frame-log")})
        EXPECT_TRUE(run.out.contains(word)) << word.toStdString();
}

TEST(SimCli, sigtermEndsCleanlyAndRemovesTheLinkAndTheControlSocket) {
    SimProcess sim;
    // The model is written in lower case with a hyphen here, where other tests write "RCX 3050";
    // both spellings have to start the device.
    ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("rcx-3050")})) << sim.errorText().toStdString();
    const QFileInfo link(sim.linkPath());
    ASSERT_TRUE(link.isSymLink());
    EXPECT_TRUE(link.symLinkTarget().startsWith(QStringLiteral("/dev/pts/")));
    EXPECT_TRUE(QFileInfo::exists(sim.controlPath()));
    EXPECT_EQ(sim.controlPath(), sim.linkPath() + QStringLiteral(".ctl"));
    EXPECT_EQ(sim.stop(), 0);
    // Asks through a new QFileInfo because the one above may answer from its cache. isSymLink
    // looks at the link itself, whereas exists would follow it and also be false for a link left
    // dangling.
    EXPECT_FALSE(QFileInfo(sim.linkPath()).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(sim.controlPath()));
    EXPECT_EQ(sim.standardError(), QString());
}

TEST(SimCli, aTimeLimitEndsTheRunByItself) {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("limited"));
    const SimRun run = runSim({QStringLiteral("--model"), QStringLiteral("VM 140"), QStringLiteral("--link"), link,
                            QStringLiteral("--seconds"), QStringLiteral("0.5")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The whole output is compared, which fixes the order as well: CONTROL comes first, so a
    // program that has read up to READY already knows the control socket's path.
    EXPECT_EQ(run.out, QStringLiteral("CONTROL ") + link + QStringLiteral(".ctl\nREADY ") + link + QLatin1Char('\n'));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST(SimCli, theDefaultLinkIsNamedAfterTheModelInTheRuntimeFolder) {
    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the runtime folder at a temporary one, so the expected path is known and nothing is
    // created in the user's own folder.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    const SimRun run = runSim({QStringLiteral("--model"), QStringLiteral("KD-SCV-08"), QStringLiteral("--seconds"),
                            QStringLiteral("0.2")},
                           environment);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("READY ") + dir.filePath(QStringLiteral("keldra-sim-kd-scv-08"))))
        << run.out.toStdString();
}

TEST(SimCli, anExistingFileIsNeverReplacedButAStaleLinkIs) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("port"));
    {
        // The inner scope closes the file, which writes out the buffered bytes before the
        // simulator looks at the path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    // Both runs use the same arguments; only what lies at the path differs. The short --seconds
    // lets the second run, which is accepted, end by itself.
    const QStringList arguments = {QStringLiteral("--model"), QStringLiteral("TiQ 260"), QStringLiteral("--link"), path,
                                   QStringLiteral("--seconds"), QStringLiteral("0.2")};
    SimRun run = runSim(arguments);
    // Exit code 1, not the 2 of a usage error: the command line is valid and the run fails on what
    // it finds at the path.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("refusing to replace"))) << run.err.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
    file.close();

    ASSERT_TRUE(QFile::remove(path));
    // A symbolic link to a terminal that does not exist stands for one left behind by an earlier
    // run. The plain file has to be removed first, since QFile::link does not overwrite an
    // existing name.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/pts/nonexistent"), path));
    run = runSim(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo(path).isSymLink());
}

struct CommandCase {
    const char *line;
    const char *reply; // the reply starts with this
};

// The rows share one process and run in order, so a get reads what the set before it left: -5
// comes back as 65536 - 5 = 65531, and 0x0023 as 35. The faults row likewise shows the 0.25 and
// 300 set just before it. No master connects, which is why the request and fault counters stay at
// 0.
TEST(SimCli, everyControlCommandAnswersOneLine) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("Keldra 4410")})) << sim.errorText().toStdString();
    const CommandCase cases[] = {
        {"help", "ok commands:"},
        {"get holding 2", "ok 114"},
        {"set holding 30 -5", "ok"},
        {"get holding 30", "ok 65531"},
        {"set holding 30 0x0023", "ok"},
        {"get holding 30", "ok 35"},
        {"set coil 6 1", "ok"},
        {"get coil 6", "ok 1"},
        {"raise 22 0", "ok"},
        {"get holding 22", "ok 1"},
        {"clear 22 0", "ok"},
        {"get holding 22", "ok 0"},
        {"temp room 12.5", "ok"},
        {"release all", "ok"},
        {"stats", "ok requests=0 replies=0 dropped=0"},
        {"  drop   2 ", "ok"},
        {"get holding 999", "error: holding register 999 is not in this model's map"},
        {"get input 0", "error: input register 0 is not in this model's map"},
        {"set coil 1 1", "error: coil 1 is not in this model's map"},
        {"set coil 6 maybe", "error: a coil is 0, 1, on or off"},
        {"set holding 30 70000", "error: the value must be a whole number from -32768 to 65535"},
        {"raise 22 16", "error: the bit must be a whole number from 0 to 15"},
        {"temp attic 3", "error: unknown temperature 'attic'"},
        {"temp room warm", "error: the temperature must be a number"},
        {"drop x", "error: the count must be a whole number"},
        {"delay", "error: usage: delay MS"},
        {"coil-on 5", "error: the coil-on value is 0xff00 or 0x0001"},
        {"speed 0", "error: the speed must be a number above 0"},
        {"log /nonexistent-folder/frames.log", "error: cannot write the frame log"},
        {"frobnicate", "error: unknown command 'frobnicate'"},
        {"rate drop 0.25", "ok"},
        {"delay-max 300", "ok"},
        {"seed 7", "ok"},
        {"faults", "ok drop=0.25 corrupt=0 noise=0 delay=0 delay-max=300 deaf=0 unheard=0 dropped=0 corrupted=0 noisy=0 delayed=0"},
        {"rate drop 2", "error: the rate must be a probability from 0 to 1"},
        {"rate hail 0.1", "error: unknown fault 'hail'"},
        {"history /nonexistent-folder/history.log", "error: cannot write the register history"},
    };
    for (const CommandCase &c : cases) {
        const QString reply = sim.command(QString::fromUtf8(c.line));
        // Only the start is compared, so a bare "ok" row shows that the command was accepted, not
        // what it changed; the value is checked by a following get where there is one.
        EXPECT_TRUE(reply.startsWith(QString::fromUtf8(c.reply))) << c.line << " -> " << reply.toStdString();
        EXPECT_FALSE(reply.contains(QLatin1Char('\n')));
    }
    // None of the refused commands may end the process.
    EXPECT_TRUE(sim.isRunning());
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimCli, temperaturesOfAScannerAreRefusedWithAReason) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--model"), QStringLiteral("KD-SCU-08")})) << sim.errorText().toStdString();
    // A controller accepts the same kind of command in the table above, so this refusal depends on
    // the model, not on the syntax. The full reply is compared here, not just its start.
    EXPECT_EQ(sim.command(QStringLiteral("temp room 3")), QStringLiteral("error: this model has no simulated temperatures"));
}

} // namespace
} // namespace keldra::test
