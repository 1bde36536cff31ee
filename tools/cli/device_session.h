#pragma once
// The one connection a device command works on: the options that say how to reach the device,
// the registry and service behind it, and DeviceCommand, the frame every device command runs in.

#include "cli_command.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace keldra {
class ControllerRegistry;
class HistoryRecorder;
class HistoryRecording;
class ModbusService;
class SystemBleCentral;
class SerialDeviceInfo;
} // namespace keldra

namespace keldra::cli {

struct DeviceOptions {
    QString port; // a serial port, a path that behaves like one, or "ble:" + address
    int baud = 9600;
    int parity = 0; // 0 none, 1 odd, 2 even
    int slave = 1;
    QString model = QStringLiteral("auto");
    bool allowWrites = false;
};

// What a device command may change on the device.
enum class Access {
    readOnly, // no --allow-writes: the service refuses every write
    mayWrite  // --allow-writes turns the read-only switch off for the run
};

// The options every device command takes, added to its parser.
class DeviceOptionSet {
public:
    DeviceOptionSet(QCommandLineParser &parser, Access access);

    // The values after parsing, or the exit status of a usage error (already reported). The model
    // key is checked later, against the registry (DeviceCommand, before it connects).
    std::optional<int> read(const QCommandLineParser &parser, const Command &command, DeviceOptions &out) const;

    // The help lines of these options.
    static QString helpText(Access access);

private:
    QCommandLineOption _port;
    QCommandLineOption _baud;
    QCommandLineOption _parity;
    QCommandLineOption _slave;
    QCommandLineOption _model;
    QCommandLineOption _allowWrites;
    bool _withWrites;
};

// How the session polls once connected.
enum class Polling {
    none,      // detection only
    once,      // one cycle right after connecting, so that the scale and the live state are known
    continuous // every poll period, as the program does
};

class DeviceSession {
public:
    // The registry is the run's one catalogue, loaded already.
    explicit DeviceSession(ControllerRegistry &registry);
    ~DeviceSession();
    DeviceSession(const DeviceSession &) = delete;
    DeviceSession &operator=(const DeviceSession &) = delete;

    ControllerRegistry &registry() { return _registry; }
    ModbusService &service() { return *_service; }

    // The model key for --model: "auto", a key of the registry (in any letter case), or nothing
    // for a key that no model has.
    std::optional<QString> modelKey(const QString &text) const;

    // Applies the options and connects once (open and detection). False, with the service's
    // status on stderr, when the connection failed. With Polling::once the first cycle has run when
    // this returns.
    QCoro::Task<bool> open(DeviceOptions options, Polling polling);
    // Ends the connection; the service must not outlive its link. Safe to call more than once.
    QCoro::Task<void> close();
    // Closes, then finishes the history (at most a few seconds).
    QCoro::Task<void> end();

    // Whether the last poll cycle got an answer from the device.
    bool deviceAnswered() const;

    // Records what the session's service does into the user's history from now on (origin "cli"):
    // its cycles, writes, captures and applies. Call before open().
    void recordHistory();
    // Ends the recording and commits what it was handed, waiting at most `limit`; trouble is said on
    // stderr (once), never thrown. Safe to call more than once, and without recordHistory().
    QCoro::Task<void> finishHistory(std::chrono::milliseconds limit);

private:
    QCoro::Task<void> _pollOnce();

    ControllerRegistry &_registry;
    std::unique_ptr<SystemBleCentral> _ble;
    // The recorder outlives the service, the recording neither of them.
    std::unique_ptr<HistoryRecorder> _recorder;
    std::unique_ptr<ModbusService> _service;
    std::unique_ptr<HistoryRecording> _recording;
};

// A recorder of the user's history for a command; a status other than recording is said once on
// stderr, whenever it first comes.
std::unique_ptr<HistoryRecorder> makeCommandRecorder();
// The help line of --no-history for a command that writes or captures.
QString noHistoryHelp();

// The device that a --port value names: a path, or "ble:" + a bridge's address.
SerialDeviceInfo deviceForPort(const QString &port);

// Runs body to completion on an event loop with the stop handlers installed, then cleanup (when
// given), whatever happened. An error escaping body is reported and gives exitFailed.
int runOnLoop(const Command &command, const std::function<QCoro::Task<int>()> &body,
              const std::function<QCoro::Task<void>()> &cleanup = {});

// After a failed connect: when the system refused the port, why and how to get access (the
// device's group and the command to join it), on stderr.
void printAccessHelp(const ModbusService &service, const SerialDeviceInfo &info);

// Set when SIGINT or SIGTERM arrived; installed when a DeviceCommand runs. A second signal ends
// the program at once.
bool stopRequested();
// Calls onStop (on the event loop) when a stop is requested; returns a handle that ends the
// subscription when destroyed.
std::shared_ptr<void> onStopRequested(std::function<void()> onStop);

// How --model is taken.
enum class ModelKey {
    checked, // must name a model of the registry, in any letter case; else a usage error
    asGiven  // handed to the service as typed: a key no model has leaves the service without
             // parameters, and the command fails at its first read
};

// Whether a command's work goes into the user's history: writes, switches, captures and applies
// do, with --no-history to turn it off.
enum class History { off, recorded };

// How far the connection is brought before a command's body runs.
enum class Ready {
    identified,  // opened and detected; nothing polled
    polledOnce,  // one poll cycle has run, answered or not
    answeredOnce // one poll cycle has run and the device answered it; else the run fails with the
                 // service's status (without that cycle the temperature scale is a guess)
};

// The frame of a device command. The command adds its own options to parser(), calls parse(),
// makes its own checks (usageError) and hands its body to run(): this class reads the connection
// options, checks the model, connects, runs the body on an event loop and closes the session
// whatever happened. An error escaping the body is reported and gives exitFailed.
class DeviceCommand {
public:
    using Body = std::function<QCoro::Task<int>(DeviceSession &session)>;

    DeviceCommand(const Command &command, ControllerRegistry &registry, Access access,
                  ModelKey modelKey = ModelKey::checked, History history = History::off);
    ~DeviceCommand();
    DeviceCommand(const DeviceCommand &) = delete;
    DeviceCommand &operator=(const DeviceCommand &) = delete;

    // The connection options are on it already; -h/--help is added by parse().
    QCommandLineParser &parser() { return _parser; }

    // Parses args and reads the connection options: the exit status when the command is done
    // already (help shown or a usage error), else nothing.
    std::optional<int> parse(const QStringList &args, Positional positional = Positional::refused);

    const DeviceOptions &options() const { return _options; }
    // The slave to connect to, when the command picks it (`watch --slaves`: the first of its list).
    void setSlave(int slave) { _options.slave = slave; }

    // Reports a usage error of this command and returns exitUsage.
    int usageError(const QString &message) const;

    // Connects as far as ready says, then runs body. A failed connection (reported by the session)
    // gives exitFailed without running body.
    int run(Ready ready, Body body);
    // Runs body on a session that is not open yet, for a command that must be set up before the
    // first cycle; it connects with open().
    int runUnopened(Body body);
    // Connects the session with the parsed options.
    QCoro::Task<bool> open(DeviceSession &session, Polling polling);

private:
    const Command &_command;
    ControllerRegistry &_registry;
    ModelKey _modelKey;
    QCommandLineParser _parser;
    DeviceOptionSet _set;
    DeviceOptions _options;
    QCommandLineOption _noHistory;
    bool _recorded = false; // History::recorded and no --no-history
    History _history;
};

} // namespace keldra::cli
