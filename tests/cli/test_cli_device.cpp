// The commands that talk to a device (`detect`, `watch`, `read`, `write`, `switch`), run as the built
// program against keldra-sim on a real pseudo-terminal: what they print, on which stream, with which
// exit status, and what actually went over the wire (the simulator's frame log and registers).
#include "sim_process.h"

#include "bus/dashboard_alarms.h"
#include "catalogue/register_metadata.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>

namespace {

using Json = nlohmann::ordered_json;
using keldra::test::SimProcess;

// The environment variable wins when it is set and not empty. Otherwise the folder is worked out
// from the running test binary, so the fallback holds only while the binary sits exactly one
// folder below the build root.
QString buildDir() {
    const QString dir = qEnvironmentVariable("KELDRA_BUILD_DIR");
    if (!dir.isEmpty())
        return dir;
    // Run by hand from <build>/tests: the tools sit in <build>/tools.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    // Two steps up from the binary: for <build>/tests/name, the first parent is <build>/tests and
    // the second is <build>.
    return QString::fromStdString(self.parent_path().parent_path().string());
}

QString keldraPath() { return buildDir() + QStringLiteral("/tools/cli/keldra"); }

// The exit code starts at -1, a value no test here expects. A run that timed out or was ended by a
// signal therefore fails the comparison with 0, 1 or 2 instead of passing by chance.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
    qint64 millis = 0;
};

// The tool with a data folder of its own, so that packs on this machine cannot change a model.
class Keldra {
public:
    // The rest of the system environment is passed on unchanged; only the data folder is replaced.
    // This has to happen before start(), because a process takes its environment when it is
    // launched.
    Keldra() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), _data.path());
        _process.setProcessEnvironment(env);
        _process.setProgram(keldraPath());
    }

    // Launches the tool without waiting for it to end, so that a test can look at its output or
    // signal it in between. A failed launch is recorded as a test failure but does not return
    // early, so the caller still gets to finish().
    void start(const QStringList &args) {
        _process.setArguments(args);
        _process.start();
        _clock.start();
        if (!_process.waitForStarted(10000))
            ADD_FAILURE() << "cannot start " << keldraPath().toStdString() << " (build the keldra target first)";
        // Closing the channel gives the tool end-of-file on standard input, so a command that
        // tried to read from it would not hang until the timeout.
        _process.closeWriteChannel();
    }

    // Waits for the end and collects everything still unread from both streams. On timeout the
    // tool is killed, the second wait reaps it, and the caller gets an empty result with exit code
    // -1 on top of the recorded failure.
    CliRun finish(int timeoutMs = 30000) {
        if (!_process.waitForFinished(timeoutMs)) {
            _process.kill();
            _process.waitForFinished();
            ADD_FAILURE() << "keldra did not finish: " << _process.arguments().join(QLatin1Char(' ')).toStdString();
            return {};
        }
        CliRun run;
        // Qt's exit code means nothing after a process was ended by a signal, so that case is
        // mapped to -1. This is how the interrupt test tells a tool that handled SIGINT and left
        // with 0 from one the signal simply killed.
        run.exitCode = _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
        run.out = QString::fromUtf8(_process.readAllStandardOutput());
        run.err = QString::fromUtf8(_process.readAllStandardError());
        run.millis = _clock.elapsed();
        return run;
    }

    // Waits for a whole line on stdout and leaves it unread.
    bool waitForLine(int timeoutMs) {
        // No event loop runs here, so the buffer only fills while one of the waitFor calls is
        // active. The line stays in that buffer and finish() returns it with the rest of the
        // output.
        QElapsedTimer clock;
        clock.start();
        while (!_process.canReadLine()) {
            // A tool that has already ended will not produce another line, so there is no point in
            // using up the timeout.
            if (clock.elapsed() > timeoutMs || _process.state() == QProcess::NotRunning)
                return false;
            // Short slices of 100 ms bring the loop back to the timeout and process state checks.
            // The overall wait can overrun the limit by about one slice.
            _process.waitForReadyRead(100);
        }
        return true;
    }

    // Call this only while the tool is running. Qt reports process id 0 when there is none, and
    // kill() with 0 addresses the caller's whole process group, which would include the test
    // program.
    void signal(int number) { ::kill(static_cast<pid_t>(_process.processId()), number); }

private:
    // Declared before the process on purpose to be kept so: members are destroyed in reverse
    // order, so the process is gone before its data folder is removed.
    QTemporaryDir _data;
    QProcess _process;
    QElapsedTimer _clock;
};

// One complete run with a fresh data folder. Two calls in the same test share nothing through the
// tool; whatever carries over between them is held by the simulator.
CliRun keldra(const QStringList &args, int timeoutMs = 30000) {
    Keldra tool;
    tool.start(args);
    return tool.finish(timeoutMs);
}

// Bad JSON is recorded as a failure together with the offending text, and a null value is
// returned, so the exception does not escape into the test body.
Json parsed(const QString &text) {
    try {
        return Json::parse(text.toStdString());
    } catch (const std::exception &error) {
        ADD_FAILURE() << "not JSON: " << error.what() << "\n" << text.toStdString();
        return Json();
    }
}

// Empty parts are dropped so that the final newline does not count as a line: "a\nb\n" gives two
// entries. Blank lines within the output are dropped too, so a count from here says nothing about
// them.
QStringList lines(const QString &text) { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

QStringList args(std::initializer_list<const char *> items) {
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// A simulated device with a frame log, and the tool's arguments to reach it.
class SimDevice {
public:
    explicit SimDevice(const QString &model, QStringList extra = {}) {
        // The simulator helper finds its binary through the variable alone.
        if (qEnvironmentVariableIsEmpty("KELDRA_BUILD_DIR"))
            qputenv("KELDRA_BUILD_DIR", buildDir().toLocal8Bit());
        // The result is kept instead of asserted because the fatal ASSERT macros cannot be used in
        // a constructor. START_SIM checks it right after construction. The frame log requested
        // here is the file that requests() counts from.
        _ok = _sim.start(QStringList{QStringLiteral("--model"), model, QStringLiteral("--frame-log"),
                                     _sim.filePath(QStringLiteral("frames.log"))} +
                         extra);
    }
    bool ok() const { return _ok; }
    QString error() const { return _sim.errorText(); }
    QString link() const { return _sim.linkPath(); }

    // The command, the port and then the rest.
    QStringList command(const char *name, const QStringList &rest = {}) const {
        // The port goes straight after the command name: "detect" with a rest of "--json" becomes
        // detect --port LINK --json. Tests that need a port of their own build the list by hand.
        return QStringList{QString::fromUtf8(name), QStringLiteral("--port"), link()} + rest;
    }

    // Sends one control line to the simulator, beside the serial link, and returns its reply.
    // Nothing sent this way is a request from the tool, so tests can set up and inspect registers
    // without a keldra run.
    QString control(const QString &line) { return _sim.command(line); }
    // The address counts from zero, so register 40031 is address 30. The result is the raw number
    // in the register: a set point of 3.5 at tenths comes back as 35.
    int holding(int addr) {
        const QString reply = control(QStringLiteral("get holding %1").arg(addr));
        EXPECT_TRUE(reply.startsWith(QStringLiteral("ok "))) << reply.toStdString();
        // Skips the three characters of "ok ", so "ok 35" gives 35. Text that is not a number
        // gives 0, which is why the prefix is checked first.
        return reply.mid(3).toInt();
    }
    // True only for the exact reply "ok 1"; any other reply reads as off.
    bool coil(int number) { return control(QStringLiteral("get coil %1").arg(number)) == QStringLiteral("ok 1"); }

    // Requests with that function code in the frame log: "<time> req <slave> <function> ...".
    int requests(int function) {
        // Counts over the whole log, so requests from earlier runs against the same simulator are
        // included. The Modbus codes used by the tests are 3 for reading holding registers, 5 for
        // writing one coil and 6 for writing one register. A log that cannot be opened counts as
        // 0.
        QFile log(_sim.filePath(QStringLiteral("frames.log")));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        // The log is matched on two upper-case hex digits: 3 becomes "03" and 16 would become
        // "10". Pass the function as a plain number, not as its hex spelling.
        const QString wanted = QStringLiteral("%1").arg(function, 2, 16, QLatin1Char('0')).toUpper();
        int count = 0;
        for (const QString &line : lines(QString::fromUtf8(log.readAll()))) {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The size check comes first because words[3] is read afterwards; shorter lines are
            // skipped. Lines whose second word is not "req" do not count.
            if (words.size() > 3 && words[1] == QStringLiteral("req") && words[3].toUpper() == wanted)
                ++count;
        }
        return count;
    }

    int stop() { return _sim.stop(); }

private:
    SimProcess _sim;
    bool _ok = false;
};

// This has to be a macro: a fatal assertion returns from the function it stands in, so only here
// does it end the test itself. It also declares the device in the caller's scope, where it lives
// until that block ends. The variadic part lets arguments with commas through.
#define START_SIM(name, ...)                                                                                           \
    SimDevice name(__VA_ARGS__);                                                                                       \
    ASSERT_TRUE(name.ok()) << name.error().toStdString()

// The full refusal as the write command prints it. The switch command gives the same reason but
// puts the name of the switch in front instead of "Write failed", so this constant does not fit
// there.
const QString readOnlyRefusal =
    QStringLiteral("Write failed: Read-only mode is on — enable writes in Settings first\n");

// ---------------------------------------------------------------------------------------------

TEST(CliDetect, identifiesEveryModelByItsCode) {
    // One simulator per table entry, started and torn down inside the loop. The trace adds the
    // model to each failure message; a simulator that fails to start ends the whole test, not just
    // this round.
    for (const keldra::DetectionEntry &entry : keldra::builtinDetectionTable()) {
        SCOPED_TRACE(entry.model.toStdString());
        START_SIM(sim, entry.model);
        const CliRun run = keldra(sim.command("detect", {QStringLiteral("--json")}));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        const Json result = parsed(run.out);
        EXPECT_EQ(result["model"], entry.model.toStdString());
        ASSERT_TRUE(result["controllerCode"].is_number_integer());
        // An entry can list several codes for one model, so the test accepts any of them and does
        // not tie itself to the one the simulator happens to report.
        EXPECT_TRUE(entry.codes.contains(result["controllerCode"].get<int>())) << result.dump();
        EXPECT_TRUE(result["softwareRevision"].is_number_integer()) << result.dump();
        EXPECT_EQ(result["status"], "Connected — " + entry.model.toStdString() + " (slave 1, auto)");
        // Detection only: nothing but the two identity reads goes over the wire.
        EXPECT_EQ(sim.requests(3), 2);
    }
}

// The four lines are checked by position, so their order is part of what is tested. The labels are
// matched at the start and the values at the end, which leaves the padding between them free to
// change.
TEST(CliDetect, humanFormNamesModelCodeRevisionAndStatus) {
    START_SIM(sim, QStringLiteral("RCX 3050"));
    const CliRun run = keldra(sim.command("detect"));
    EXPECT_EQ(run.exitCode, 0);
    const QStringList out = lines(run.out);
    ASSERT_EQ(out.size(), 4) << run.out.toStdString();
    EXPECT_TRUE(out[0].startsWith(QStringLiteral("Model:")) && out[0].endsWith(QStringLiteral(" RCX 3050")));
    EXPECT_TRUE(out[1].startsWith(QStringLiteral("Controller code:")));
    // The expected code is taken from the simulator's register 2, the controller code, so the test
    // needs no number of its own.
    EXPECT_TRUE(out[1].endsWith(QString::number(sim.holding(2))));
    EXPECT_TRUE(out[2].startsWith(QStringLiteral("Software revision:")));
    EXPECT_TRUE(out[3].endsWith(QStringLiteral("Connected — RCX 3050 (slave 1, auto)")));
}

// Covers both ways of ending up with a model that the code does not name. With 9999 in the code
// register and no model given, the tool falls back to Keldra 4410 and still says "auto"; with a
// model given, that word disappears from the status.
TEST(CliDetect, unclaimedCodeFallsBackAndForcedModelDropsAuto) {
    START_SIM(sim, QStringLiteral("RCX 3050"));
    ASSERT_EQ(sim.control(QStringLiteral("set holding 2 9999")), QStringLiteral("ok"));

    const Json fallback = parsed(keldra(sim.command("detect", {QStringLiteral("--json")})).out);
    EXPECT_EQ(fallback["model"], "Keldra 4410");
    EXPECT_EQ(fallback["controllerCode"], 9999);
    EXPECT_EQ(fallback["status"], "Connected — Keldra 4410 (slave 1, auto)");

    // A key in other letter case names the model; the code does not overrule it.
    const CliRun forced = keldra(sim.command("detect", args({"--model", "vm 140", "--json"})));
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    const Json result = parsed(forced.out);
    EXPECT_EQ(result["model"], "VM 140");
    EXPECT_EQ(result["controllerCode"], 9999);
    EXPECT_EQ(result["status"], "Connected — VM 140 (slave 1)");
}

// The model is only a fallback when the code register stayed silent: that is a failure.
TEST(CliDetect, silentSlaveFailsWithTheNoResponseMessage) {
    // The simulated device answers as slave 1, so a request to slave 7 stays without a reply. The
    // JSON is printed all the same, with null for what was not read, while the message goes to the
    // error stream and the exit status is 1.
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    const CliRun run = keldra(sim.command("detect", args({"--slave", "7", "--json"})));
    EXPECT_EQ(run.exitCode, 1);
    const Json result = parsed(run.out);
    EXPECT_EQ(result["model"], "Keldra 4410");
    EXPECT_EQ(result["controllerCode"], nullptr);
    EXPECT_EQ(result["softwareRevision"], nullptr);
    EXPECT_EQ(run.err, QStringLiteral("No response from slave 7 — check the USB adapter and the RS-485 link\n"));
}

// ---------------------------------------------------------------------------------------------

TEST(CliConnection, portThatDoesNotExistFailsEveryCommandWithTheOpenMessage) {
    const QString port = QStringLiteral("/nonexistent/ttyKELDRA0");
    const QList<QStringList> commands = {
        args({"detect"}),
        args({"watch", "--cycles", "1"}),
        args({"read", "SP"}),
        args({"write", "--allow-writes", "SP=4"}),
        args({"switch", "--allow-writes", "cs2=off"}),
    };
    // The port is inserted behind the command name and the remaining arguments follow, the same
    // order that SimDevice::command() produces. For each command the output must stay empty, so
    // nothing is printed before the port is open.
    for (const QStringList &command : commands) {
        const CliRun run = keldra(QStringList{command.first(), QStringLiteral("--port"), port} + command.mid(1));
        const std::string what = command.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.exitCode, 1) << what;
        EXPECT_TRUE(run.out.isEmpty()) << what << ": " << run.out.toStdString();
        EXPECT_EQ(run.err,
                  QStringLiteral("Could not open ") + port + QStringLiteral(" — check the USB adapter is plugged in\n"))
            << what;
    }
}

TEST(CliUsage, misuseExitsTwoBeforeAnythingIsOpened) {
    struct Case {
        QStringList args;
        const char *inErr;
    };
    // The port does not exist: a usage error must be found before any attempt to open it.
    const QStringList port = args({"--port", "/nonexistent/ttyKELDRA0"});
    // Each case pairs an argument list with a fragment its error must contain. The numbers sit on
    // the edges: 0 and 248 are the nearest values outside the slave range 1 to 247. The command
    // must stay the first argument, because the expected help hint is built from it.
    const Case cases[] = {
        {args({"detect"}), "--port PATH is required"},
        {args({"detect", "--port", "ble:"}), "needs the bridge's address"},
        {args({"detect"}) + port + args({"--parity", "mark"}), "--parity must be none, odd or even, not 'mark'"},
        {args({"detect"}) + port + args({"--slave", "0"}), "--slave must be a number from 1 to 247"},
        {args({"detect"}) + port + args({"--slave", "248"}), "not '248'"},
        {args({"detect"}) + port + args({"--baud", "fast"}), "--baud must be a positive whole number"},
        {args({"detect"}) + port + args({"--model", "RCX 9999"}), "unknown model \"RCX 9999\""},
        {args({"detect"}) + port + args({"SP"}), "unexpected argument 'SP'"},
        {args({"watch"}) + port + args({"--cycles", "0"}), "--cycles must be a whole number from 1 up"},
        {args({"watch"}) + port + args({"--frob"}), "frob"},
        {args({"read"}) + port, "name the parameters to read, or give --all"},
        {args({"read", "--all", "SP"}) + port, "either --all or parameter codes"},
        {args({"write", "--allow-writes"}) + port, "name at least one CODE=VALUE"},
        {args({"write", "--allow-writes", "SP"}) + port, "'SP' is not CODE=VALUE"},
        {args({"write", "--allow-writes", "=4"}) + port, "'=4' is not CODE=VALUE"},
        {args({"write", "--allow-writes", "SP="}) + port, "'SP=' is not CODE=VALUE"},
        {args({"switch", "--allow-writes"}) + port, "name at least one CODE=on or CODE=off"},
        {args({"switch", "--allow-writes", "cs2=maybe"}) + port, "'cs2=maybe' is not CODE=on or CODE=off"},
        {args({"read", "--allow-writes", "SP"}) + port, "allow-writes"},
    };
    for (const Case &c : cases) {
        const CliRun run = keldra(c.args);
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString();
        // Status 2 is reserved for misuse; failures of the device, the link or a value give 1 in
        // the other tests. Scripts can tell the two apart by this.
        EXPECT_EQ(run.exitCode, 2) << what << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << what;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.inErr))) << what << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("Try 'keldra ") + c.args.first() + QStringLiteral(" --help'")))
            << what;
        EXPECT_FALSE(run.err.contains(QStringLiteral("Could not open"))) << what;
    }
}

TEST(CliUsage, everyDeviceCommandHasHelpAndIsListed) {
    const CliRun overview = keldra(args({"--help"}));
    for (const char *name : {"detect", "watch", "read", "write", "switch"}) {
        const CliRun run = keldra(args({name, "--help"}));
        EXPECT_EQ(run.exitCode, 0) << name;
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: keldra ") + QString::fromUtf8(name))) << name;
        EXPECT_TRUE(run.out.contains(QStringLiteral("--port PATH"))) << name;
        // The newline, the two spaces before the name and the space after it tie the match to an
        // entry in the command list. The bare word "read" or "write" somewhere in the running text
        // would not satisfy it.
        EXPECT_TRUE(overview.out.contains(QStringLiteral("\n  ") + QString::fromUtf8(name) + QLatin1Char(' '))) << name;
    }
    const CliRun write = keldra(args({"write", "--help"}));
    EXPECT_TRUE(write.out.contains(QStringLiteral("label of an"))) << "choice values may be given by their label";
    EXPECT_TRUE(write.out.contains(QStringLiteral("--allow-writes")));
}

// ---------------------------------------------------------------------------------------------

const std::vector<std::string> liveStateKeys = {
    "status",       "lastUpdate",   "coilStates",        "model",        "tempScale",    "roomTemp",
    "coilTemp",     "probe1Temp",   "probe2Temp",        "probe3Temp",   "probe4Temp",   "roomStatus",
    "probe1Status", "probe2Status", "probe3Status",      "probe4Status", "controlProbe", "setpointReadout",
    "logHigh",      "logLow",       "setpoint",          "minSetpoint",  "maxSetpoint",  "differential",
    "cooling",      "defrosting",   "alarmActive",       "relayBits",    "stateWord",    "faultWord1",
    "faultWord2",   "faultWord3",   "faultWord4",        "faultWord5",   "faultWord6",   "faultWord7",
    "faultWord8",   "faultWord9",   "compressorCurrent", "faultCodes",   "alarm1Status", "alarm2Status",
    "channels",     "meter",        "activeAlarms"};

// Anchored at both ends, so a zone suffix or a different number of millisecond digits is refused.
// The time carries no offset.
const QRegularExpression localTime(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));

// Needs a state whose lastUpdate is a string; on null the conversion throws. The watch test
// therefore asserts the type before it gets here. The format must match the pattern above, or the
// result is an invalid time.
QDateTime timeOf(const Json &state) {
    return QDateTime::fromString(QString::fromStdString(state["lastUpdate"].get<std::string>()),
                                 QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

TEST(CliWatch, twoCyclesGiveTwoJsonLinesThreeSecondsApart) {
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    const CliRun run = keldra(sim.command("watch", args({"--cycles", "2", "--json"})));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList out = lines(run.out);
    ASSERT_EQ(out.size(), 2) << run.out.toStdString();
    std::vector<Json> states;
    for (const QString &line : out) {
        const Json state = parsed(line);
        std::vector<std::string> keys;
        for (const auto &item : state.items())
            keys.push_back(item.key());
        // The vectors are compared element by element, so the order of the keys counts as well as
        // their names. That works because Json is the ordered variant, which keeps keys as they
        // stood in the text; the default type would sort them.
        EXPECT_EQ(keys, liveStateKeys);
        EXPECT_EQ(state["model"], "Keldra 4410");
        // No model was given here, yet the status lacks the "auto" that detect prints in the same
        // situation.
        EXPECT_EQ(state["status"], "Connected — Keldra 4410 (slave 1)");
        EXPECT_TRUE(state["roomTemp"].is_number()) << line.toStdString();
        EXPECT_TRUE(state["coilTemp"].is_number()) << line.toStdString();
        EXPECT_TRUE(state["setpoint"].is_number()) << line.toStdString();
        // A value this model does not report is present as null and not left out, which keeps the
        // key list the same for each model. The eight channels are there for the same reason,
        // although this device is not a channel unit.
        EXPECT_EQ(state["probe1Temp"], nullptr);
        EXPECT_EQ(state["channels"].size(), 8u);
        // The coil block of this model runs from 2 to 6.
        EXPECT_EQ(state["coilStates"], Json::parse(R"({"2": false, "3": false, "4": false, "5": false, "6": false})"));
        ASSERT_TRUE(state["lastUpdate"].is_string());
        EXPECT_TRUE(localTime.match(QString::fromStdString(state["lastUpdate"].get<std::string>())).hasMatch())
            << state["lastUpdate"].dump();
        states.push_back(state);
    }
    // The set point as the device holds it, at its scale of tenths.
    EXPECT_DOUBLE_EQ(states[0]["setpoint"].get<double>(), sim.holding(30) / 10.0);
    // Cycles follow the program's period of 3 s.
    const qint64 gap = timeOf(states[0]).msecsTo(timeOf(states[1]));
    // The limits leave a second below and two above the period, so that polling time and a busy
    // machine do not fail the test, while back-to-back cycles or a doubled period of 6 s still do.
    EXPECT_GT(gap, 2000);
    EXPECT_LT(gap, 5000);
}

// One cycle of each family carries what that family reports.
TEST(CliWatch, oneCycleCarriesTheFamilysLiveValues) {
    {
        // Each family sits in a block of its own, so its simulator is gone before the next one
        // starts and the names sim, run and state can be reused.
        START_SIM(sim, QStringLiteral("TiQ 260"));
        const CliRun run = keldra(sim.command("watch", args({"--cycles", "1", "--json"})));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const Json state = parsed(run.out);
        EXPECT_EQ(state["model"], "TiQ 260");
        EXPECT_TRUE(state["roomTemp"].is_number());
        EXPECT_TRUE(state["probe1Temp"].is_number());
        // For this family the coil temperature is the reading of probe 1 under a second key, so
        // the two must be equal.
        EXPECT_EQ(state["coilTemp"], state["probe1Temp"]);
    }
    {
        START_SIM(sim, QStringLiteral("KD-SCU-08"));
        const CliRun run = keldra(sim.command("watch", args({"--cycles", "1", "--json"})));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const Json state = parsed(run.out);
        ASSERT_EQ(state["channels"].size(), 8u);
        // Counts the channels that show a real reading; "--" is the text for none. Only one is
        // required, since single channels may have nothing to show, while the raw process value
        // and input type must be there for all eight.
        int read = 0;
        for (const Json &channel : state["channels"]) {
            EXPECT_TRUE(channel["processValue"].is_number_integer()) << channel.dump();
            EXPECT_TRUE(channel["inputType"].is_number_integer()) << channel.dump();
            read += channel["reading"] != "--" ? 1 : 0;
        }
        EXPECT_GT(read, 0);
        // Channels are numbered from 1, but the array is indexed from 0.
        EXPECT_EQ(state["channels"][0]["number"], 1);
        EXPECT_EQ(state["roomTemp"], nullptr);
    }
    {
        START_SIM(sim, QStringLiteral("EMT-610"));
        const CliRun run = keldra(sim.command("watch", args({"--cycles", "1", "--json"})));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const Json meter = parsed(run.out)["meter"];
        // The values are keyed by number written as text, as JSON keys have to be strings. The
        // assertion must come first: indexing a constant JSON object with a missing key is
        // undefined in this library.
        ASSERT_TRUE(meter["values"].contains("50")) << meter.dump();
        const double hertz = meter["values"]["50"].get<double>();
        // The range takes in both 50 Hz and 60 Hz mains, with some room on either side.
        EXPECT_GT(hertz, 45);
        EXPECT_LT(hertz, 65);
        EXPECT_TRUE(meter["values"]["0"].is_number());
    }
}

TEST(CliWatch, alarmsAndSwitchesOfTheDeviceShow) {
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    // Fault word 1 of this model is register 21; bit 1 is an alarm of its own.
    ASSERT_EQ(sim.control(QStringLiteral("raise 21 1")), QStringLiteral("ok"));
    ASSERT_EQ(sim.control(QStringLiteral("set coil 6 1")), QStringLiteral("ok"));
    const CliRun run = keldra(sim.command("watch", args({"--cycles", "1", "--json"})));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const Json state = parsed(run.out);
    // Bits count from zero, so raising bit 1 gives 1 << 1 = 2.
    EXPECT_EQ(state["faultWord1"], 2);
    EXPECT_EQ(state["alarmActive"], true);
    EXPECT_EQ(state["coilStates"]["6"], true);

    // The expected alarm codes come from the same library function that turns fault words into
    // codes, fed with the same model and word. The test thus checks that the tool passes them on
    // completely and in order, without a copy of the alarm table.
    keldra::DashboardData expected;
    expected.setModel(QStringLiteral("Keldra 4410"));
    expected.faultWord1 = 2;
    const QStringList codes = keldra::activeAlarmCodes(expected);
    // Without this, two empty lists would compare equal and the test would pass with no alarm
    // shown at all.
    ASSERT_FALSE(codes.isEmpty());
    Json alarms = Json::array();
    for (const QString &code : codes)
        alarms.push_back(code.toStdString());
    EXPECT_EQ(state["activeAlarms"], alarms);

    // The simulator still holds the raised fault and the switched coil, so this second run must
    // show the same state in its text form.
    const CliRun human = keldra(sim.command("watch", args({"--cycles", "1"})));
    EXPECT_EQ(human.exitCode, 0);
    EXPECT_TRUE(human.out.startsWith(QStringLiteral("Cycle 1 · "))) << human.out.toStdString();
    EXPECT_TRUE(human.out.contains(QStringLiteral("Connected — Keldra 4410 (slave 1)")));
    EXPECT_TRUE(human.out.contains(QStringLiteral("Room ")));
    EXPECT_TRUE(human.out.contains(QStringLiteral("cs6 ON")));
    EXPECT_TRUE(human.out.contains(QStringLiteral("Alarms: ") + codes.join(QStringLiteral(", "))))
        << human.out.toStdString();
}

// A cycle without an answer is printed like any other, and fails the run.
TEST(CliWatch, silentCycleIsPrintedAndFails) {
    // No device answers as slave 9. The cycle still yields exactly one line, with the failure in
    // its status field and null for the time and the values, so a program reading the lines sees
    // the gap.
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    const CliRun run = keldra(sim.command("watch", args({"--slave", "9", "--cycles", "1", "--json"})));
    EXPECT_EQ(run.exitCode, 1);
    const QStringList out = lines(run.out);
    ASSERT_EQ(out.size(), 1) << run.out.toStdString();
    const Json state = parsed(out.first());
    EXPECT_EQ(state["status"], "No response from slave 9 — check the USB adapter and the RS-485 link");
    EXPECT_EQ(state["lastUpdate"], nullptr);
    EXPECT_EQ(state["roomTemp"], nullptr);
}

TEST(CliWatch, interruptStopsCleanly) {
    // Both signals must lead to the same orderly end. Each round gets a new simulator and a new
    // tool.
    for (const int number : {SIGINT, SIGTERM}) {
        START_SIM(sim, QStringLiteral("Keldra 4410"));
        Keldra tool;
        tool.start(sim.command("watch", {QStringLiteral("--json")}));
        // The first full line proves that the tool is up and polling. A signal sent earlier could
        // arrive before the tool is ready to handle it and would end it the default way, which
        // finish() reports as -1.
        ASSERT_TRUE(tool.waitForLine(10000));
        tool.signal(number);
        // Without a cycle count the watch runs until it is stopped, so a tool that ignored the
        // signal would be killed after these 5 s and the test would fail.
        const CliRun run = tool.finish(5000);
        EXPECT_EQ(run.exitCode, 0) << number << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        EXPECT_GE(lines(run.out).size(), 1);
        // The device is free for the next master.
        EXPECT_EQ(keldra(sim.command("detect")).exitCode, 0);
    }
}

TEST(CliWatch, lostLinkEndsTheWatchWithTheServicesMessage) {
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    Keldra tool;
    tool.start(sim.command("watch"));
    ASSERT_TRUE(tool.waitForLine(10000));
    // Stopped only after the first line, so the link is lost in the middle of a watch. Done
    // earlier, this would test a failed open, which has a different message.
    sim.stop();
    const CliRun run = tool.finish(10000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("USB adapter disconnected — check the cable\n"));
}

// ---------------------------------------------------------------------------------------------

TEST(CliRead, allListsEveryDefinitionOfTheModel) {
    for (const QString &model : keldra::builtinModelKeys()) {
        SCOPED_TRACE(model.toStdString());
        START_SIM(sim, model);
        const CliRun run = keldra(sim.command("read", args({"--all", "--json"})));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const Json list = parsed(run.out);
        const QList<keldra::ParamDef> &defs = keldra::builtinParamsFor(model);
        // Must be fatal, because the loop below indexes the list by the position of each
        // definition. It also relies on the output keeping the order of the catalogue.
        ASSERT_EQ(list.size(), static_cast<std::size_t>(defs.size()));
        for (qsizetype i = 0; i < defs.size(); ++i) {
            const keldra::ParamDef &def = defs[i];
            const Json &entry = list[static_cast<std::size_t>(i)];
            std::vector<std::string> keys;
            for (const auto &item : entry.items())
                keys.push_back(item.key());
            EXPECT_EQ(keys, (std::vector<std::string>{"addr", "space", "code", "value", "text"}));
            EXPECT_EQ(entry["addr"], def.addr);
            EXPECT_EQ(entry["space"], keldra::regSpaceName(def.space).toStdString());
            const std::string code = entry["code"];
            // A definition may have an alternative form with a code of its own, and which of the
            // two applies can depend on the device. Either code is accepted here.
            EXPECT_TRUE(code == def.code.toStdString() || (def.alt && code == def.alt->code.toStdString())) << code;
            EXPECT_TRUE(entry["value"].is_number()) << entry.dump();
            // "--" is the text for a value that could not be read, so each definition must have
            // been answered by the simulator.
            EXPECT_NE(entry["text"], "--") << entry.dump();
        }
    }
}

TEST(CliRead, namedCodesPrintRegisterValueAndUnit) {
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    const CliRun run = keldra(sim.command("read", args({"SP", "rs"})));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList out = lines(run.out);
    ASSERT_EQ(out.size(), 3) << run.out.toStdString();
    const QStringList header = out[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_EQ(header, args({"Code", "Name", "Register", "Value", "Unit"}));
    // Formatted with one fixed decimal, as the table prints it: a raw 40 becomes "4.0", not "4".
    const QString setpoint = QString::number(sim.holding(30) / 10.0, 'f', 1);
    EXPECT_TRUE(out[1].startsWith(QStringLiteral("SP ")));
    EXPECT_TRUE(out[1].contains(QStringLiteral(" 40031 ")));
    // The spaces on both sides make this match a whole column; without them "4.0" would also be
    // found inside "14.0".
    EXPECT_TRUE(out[1].contains(QLatin1Char(' ') + setpoint + QLatin1Char(' '))) << out[1].toStdString();
    EXPECT_TRUE(out[1].endsWith(QStringLiteral("°C")));
    // "rs" finds "rS" when no other code differs from it only in letter case.
    EXPECT_TRUE(out[2].startsWith(QStringLiteral("rS "))) << out[2].toStdString();
    // Register numbers in the table are the zero-based address plus 40001, so address 30 is 40031
    // and this one is address 74.
    EXPECT_TRUE(out[2].contains(QStringLiteral(" 40075 ")));

    // The meter's input registers are numbered from 30000.
    START_SIM(meter, QStringLiteral("EMT-610"));
    const CliRun v1n = keldra(meter.command("read", args({"V1N", "PTP"})));
    EXPECT_EQ(v1n.exitCode, 0) << v1n.err.toStdString();
    // The dot does not match a newline by default, so each pattern stays within one table row. V1N
    // must show two decimals and PTP a whole number, although both are in volts.
    EXPECT_TRUE(v1n.out.contains(QRegularExpression(QStringLiteral("\nV1N .* 30000 +\\d+\\.\\d\\d +V\n"))))
        << v1n.out.toStdString();
    EXPECT_TRUE(v1n.out.contains(QRegularExpression(QStringLiteral("\nPTP .* 40011 +\\d+ +V\n"))))
        << v1n.out.toStdString();
}

TEST(CliRead, unknownCodeIsNamedAndTheOthersAreStillRead) {
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    const CliRun run = keldra(sim.command("read", args({"XQ", "SP", "--json"})));
    // One unknown name makes the status 1, but the output still carries the parameters that were
    // found. A caller must look at both.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("keldra read: unknown parameter \"XQ\" on Keldra 4410\n"));
    const Json list = parsed(run.out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["code"], "SP");
    EXPECT_EQ(list[0]["addr"], 30);
    EXPECT_DOUBLE_EQ(list[0]["value"].get<double>(), sim.holding(30) / 10.0);
    EXPECT_EQ(list[0]["text"], QString::number(sim.holding(30) / 10.0, 'f', 1).toStdString());
}

// At whole degrees a temperature parameter reads and writes without tenths: the poll cycle that runs
// before any read or write is what makes the scale known.
TEST(CliRead, temperatureScaleOfTheDeviceApplies) {
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    // Address 74 is register 40075, the parameter rS, and 1 selects whole degrees. The raw 5 set
    // next then means 5 degrees; read as tenths it would come out as 0.5.
    ASSERT_EQ(sim.control(QStringLiteral("set holding 74 1")), QStringLiteral("ok"));
    ASSERT_EQ(sim.control(QStringLiteral("set holding 30 5")), QStringLiteral("ok"));
    const Json sp = parsed(keldra(sim.command("read", args({"SP", "--json"}))).out);
    EXPECT_EQ(sp[0]["text"], "5");
    EXPECT_DOUBLE_EQ(sp[0]["value"].get<double>(), 5.0);

    const CliRun write = keldra(sim.command("write", args({"--allow-writes", "SP=6"})));
    EXPECT_EQ(write.out, QStringLiteral("SP set to 6 (verified)\n")) << write.err.toStdString();
    // The scale applies to writing too: 6 degrees is stored as 6, where a device at tenths would
    // get 60.
    EXPECT_EQ(sim.holding(30), 6);
}

// ---------------------------------------------------------------------------------------------

TEST(CliWrite, verifiedWriteIsWhatTheDeviceHolds) {
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    const CliRun run = keldra(sim.command("write", args({"--allow-writes", "SP=3.5"})));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("SP set to 3.5 (verified)\n"));
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    // 3.5 degrees at tenths is 35 in the register. The value is taken from the simulator and not
    // from the tool's own "verified".
    EXPECT_EQ(sim.holding(30), 35);
    // Exactly one write frame: the check that follows a write reads the register back and does not
    // write again.
    EXPECT_EQ(sim.requests(6), 1);

    const Json back = parsed(keldra(sim.command("read", args({"SP", "--json"}))).out);
    EXPECT_DOUBLE_EQ(back[0]["value"].get<double>(), 3.5);
}

TEST(CliWrite, choiceTakesANumberOrALabelInAnyCase) {
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    // E2, register 40044, is the defrost type: 0 electric, 1 hot gas.
    const CliRun label = keldra(sim.command("write", args({"--allow-writes", "E2=hot GAS defrost"})));
    EXPECT_EQ(label.exitCode, 0) << label.err.toStdString();
    // The answer uses the catalogue's spelling of the label, whatever letter case was typed.
    // Giving the number prints the label as well.
    EXPECT_EQ(label.out, QStringLiteral("E2 set to Hot Gas Defrost (verified)\n"));
    EXPECT_EQ(sim.holding(43), 1);

    const CliRun number = keldra(sim.command("write", args({"--allow-writes", "E2=0"})));
    EXPECT_EQ(number.out, QStringLiteral("E2 set to Electric Defrost (verified)\n"));
    EXPECT_EQ(sim.holding(43), 0);
}

TEST(CliWrite, withoutAllowWritesNothingIsSent) {
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    // Taken before the run, so the comparison at the end does not depend on the simulator's
    // starting value.
    const int before = sim.holding(30);
    const CliRun run = keldra(sim.command("write", args({"SP=3.5", "E2=1"})));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    // The reason is given once, for the first assignment; the ones after it are not tried and are
    // listed by code.
    EXPECT_EQ(run.err, readOnlyRefusal + QStringLiteral("Not written: E2\n"));
    EXPECT_EQ(sim.requests(6), 0);
    EXPECT_EQ(sim.holding(30), before);
}

// Every refusal happens before the wire: no write frame, register unchanged, the message alone.
TEST(CliWrite, refusedValuesSendNothing) {
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    // An empty err means that the wording is left open: the run must still fail and say something.
    struct Case {
        const char *assignment;
        QString err;
    };
    // The reasons differ. 3.55 would need half a step of the register's tenths, 150.1 is one step
    // above the limit, "nan" must not slip through as a floating-point value, and "4,500" must not
    // be read as 4 or 4500. The last two fail on the parameter itself and not on the value.
    const Case cases[] = {
        {"SP=3.55", QStringLiteral("At most 1 decimal place at this resolution\n")},
        {"SP=150.1", QStringLiteral("Value must be between -50.0 and 150.0 °C\n")},
        {"SP=warm", QStringLiteral("SP: \"warm\" is not a number\n")},
        {"SP=nan", QStringLiteral("SP: \"nan\" is not a number\n")},
        {"SP=4,500", QStringLiteral("SP: \"4,500\" is not a number\n")},
        {"E2=steam",
         QStringLiteral("E2: \"steam\" is neither a number nor one of the options (0 = Electric Defrost, 1 = Hot Gas "
                        "Defrost)\n")},
        {"E2=7", QString()}, // the choice check has its own words; it must refuse
        {"vEr=3", QStringLiteral("vEr: Read-only parameter\n")},
        {"XQ=1", QStringLiteral("keldra write: unknown parameter \"XQ\" on Keldra 4410\nNothing was written.\n")},
    };
    const int sp = sim.holding(30);
    const int e2 = sim.holding(43);
    for (const Case &c : cases) {
        const CliRun run =
            keldra(sim.command("write", {QStringLiteral("--allow-writes"), QString::fromUtf8(c.assignment)}));
        EXPECT_EQ(run.exitCode, 1) << c.assignment;
        EXPECT_TRUE(run.out.isEmpty()) << c.assignment << ": " << run.out.toStdString();
        if (!c.err.isEmpty())
            EXPECT_EQ(run.err, c.err) << c.assignment;
        else
            EXPECT_FALSE(run.err.isEmpty()) << c.assignment;
        EXPECT_FALSE(run.err.startsWith(QStringLiteral("Write failed"))) << c.assignment;
    }
    // Checked once after the loop, because the log covers the whole life of the simulator: a
    // single write frame from any case would show here.
    EXPECT_EQ(sim.requests(6), 0);
    EXPECT_EQ(sim.holding(30), sp);
    EXPECT_EQ(sim.holding(43), e2);
}

// A limit that follows another parameter is checked against that parameter's value on the device.
TEST(CliWrite, limitsFollowTheParametersTheyDependOn) {
    START_SIM(sim, QStringLiteral("RCX 1800T"));
    // SP lies between QFS + 1 and HS - 1 (registers 72 and 35).
    ASSERT_EQ(sim.control(QStringLiteral("set holding 35 100")), QStringLiteral("ok"));
    ASSERT_EQ(sim.control(QStringLiteral("set holding 72 0")), QStringLiteral("ok"));
    // HS is 100 in tenths, so 10.0, which puts the upper limit at 9.0; QFS is 0, which puts the
    // lower one at 1.0. So 9.5 is refused and 8.5 passes. The limits in the message show that the
    // values set on the device were used.
    const CliRun high = keldra(sim.command("write", args({"--allow-writes", "SP=9.5"})));
    EXPECT_EQ(high.exitCode, 1);
    EXPECT_EQ(high.err, QStringLiteral("Value must be between 1.0 and 9.0 °C\n"));
    EXPECT_EQ(sim.requests(6), 0);

    const CliRun inside = keldra(sim.command("write", args({"--allow-writes", "SP=8.5"})));
    EXPECT_EQ(inside.out, QStringLiteral("SP set to 8.5 (verified)\n")) << inside.err.toStdString();
    EXPECT_EQ(sim.holding(30), 85);
}

TEST(CliWrite, firstFailureStopsTheWritesAfterIt) {
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    const int e2 = sim.holding(43);
    // The same parameter appears twice so that a good write comes before a bad one. 4.5 is written
    // as 45, 4.55 has one decimal too many, and E2 is never tried. What was written before the
    // failure stays; nothing is rolled back.
    const CliRun run = keldra(sim.command("write", args({"--allow-writes", "SP=4.5", "SP=4.55", "E2=1"})));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, QStringLiteral("SP set to 4.5 (verified)\n"));
    EXPECT_EQ(run.err, QStringLiteral("At most 1 decimal place at this resolution\nNot written: E2\n"));
    EXPECT_EQ(sim.holding(30), 45);
    EXPECT_EQ(sim.holding(43), e2);
    EXPECT_EQ(sim.requests(6), 1);
}

// A write the device itself refuses: its message after the program's prefix. Forcing a model with
// registers this device lacks gets such a refusal.
TEST(CliWrite, deviceRefusalIsReportedAsAFailedWrite) {
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    const CliRun run = keldra(sim.command("write", args({"--allow-writes", "--model", "RCX 3050", "C-US=1"})));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    // The part after the prefix is the Modbus exception for an address the device does not have.
    EXPECT_EQ(run.err, QStringLiteral("Write failed: Slave exception: Illegal data address\n"));
    EXPECT_EQ(sim.requests(6), 1) << "refused writes are not repeated";
}

// ---------------------------------------------------------------------------------------------

TEST(CliSwitch, switchesAndReadsBack) {
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    const CliRun on = keldra(sim.command("switch", args({"--allow-writes", "cs6=on"})));
    EXPECT_EQ(on.exitCode, 0) << on.err.toStdString();
    EXPECT_EQ(on.out, QStringLiteral("cs6 set to ON, read back ON\n"));
    EXPECT_TRUE(sim.coil(6));

    const CliRun off = keldra(sim.command("switch", args({"--allow-writes", "CS6=off", "cs2=off"})));
    EXPECT_EQ(off.exitCode, 0) << off.err.toStdString();
    EXPECT_EQ(off.out, QStringLiteral("cs6 set to OFF, read back OFF\ncs2 set to OFF, read back OFF\n"));
    EXPECT_FALSE(sim.coil(6));
    // Function 5 writes a single coil: one frame from the first run and two from the second, so a
    // switch command is sent once and not repeated.
    EXPECT_EQ(sim.requests(5), 3);
}

TEST(CliSwitch, refusalsSendNothing) {
    START_SIM(sim, QStringLiteral("Keldra 4410"));
    struct Case {
        QStringList args;
        QString err;
    };
    // Some switches act in one direction only: cs2 by going off, cs4 by going on. In the last two
    // cases a valid cs6=on stands before the bad entry and must not be sent either, so the whole
    // list is checked before the first switch. The names listed skip cs5, although the coil block
    // runs from 2 to 6.
    const Case cases[] = {
        {args({"cs6=on"}),
         QStringLiteral("Compressor Defrost: Read-only mode is on — enable writes in Settings first\n")},
        {args({"--allow-writes", "cs2=on"}),
         QStringLiteral("cs2 (Buzzer Mute) is a command sent by switching it off; only cs2=off does anything\n"
                        "Nothing was switched.\n")},
        {args({"--allow-writes", "cs6=on", "cs4=off"}),
         QStringLiteral("cs4 (Temp Log Reset) is a request sent by switching it on; only cs4=on does anything\n"
                        "Nothing was switched.\n")},
        {args({"--allow-writes", "cs6=on", "cs9=on"}),
         QStringLiteral("keldra switch: unknown switch \"cs9\" on Keldra 4410 (its switches: cs2, cs3, cs4, cs6)\n"
                        "Nothing was switched.\n")},
    };
    for (const Case &c : cases) {
        const CliRun run = keldra(sim.command("switch", c.args));
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.exitCode, 1) << what;
        EXPECT_TRUE(run.out.isEmpty()) << what << ": " << run.out.toStdString();
        EXPECT_EQ(run.err, c.err) << what;
    }
    EXPECT_EQ(sim.requests(5), 0);
    // Coil 6 still being off confirms from the device's side that the valid half of a refused list
    // had no effect.
    EXPECT_FALSE(sim.coil(6));
}

} // namespace
