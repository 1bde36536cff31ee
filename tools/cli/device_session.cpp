/*
 * Takes a device command from its arguments to an exit status. DeviceCommand parses the options,
 * then builds a DeviceSession whose coroutines run on a local event loop until both the body and
 * the clean-up have finished. parse() comes before run() or runUnopened(), since it fills the
 * options and settles whether history is recorded. The session owns the service, the recorder and,
 * for a bridge, the Bluetooth central; the recording that joins service and recorder is dropped
 * before either of them goes. Stop requests travel separately, through one process-wide flag that
 * a signal handler sets and a timer polls.
 */
#include "device_session.h"

#include "cli_format.h"

#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "history/history_recorder.h"
#include "link/port_access.h"
#include "link/system_ble_central.h"
#include "recording/history_recording.h"

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <exception>

namespace keldra::cli {

using namespace std::chrono_literals;

namespace {

const QString blePrefix = QStringLiteral("ble:");

// --- Stop requests ----------------------------------------------------------------------------

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal(int number) {
    stopSignal = 1;
    // The next one ends the program the usual way, should the clean stop hang.
    std::signal(number, SIG_DFL);
}

// runOnLoop calls this first, so while arguments are still being parsed Ctrl-C has its usual
// effect.
void installStopHandlers() {
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

// The whole trimmed text has to be a decimal int: " 9600 " gives 9600, while "9600x", an empty
// text and a number too large for int give nothing.
std::optional<int> parseInt(const QString &text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

SerialDeviceInfo deviceForPort(const QString &port) {
    if (port.startsWith(blePrefix, Qt::CaseInsensitive)) {
        // The prefix has the same length in any letter case, so "BLE: AA:BB:CC:DD:EE:FF" also
        // leaves just the address.
        const QString address = port.mid(blePrefix.size()).trimmed();
        return SerialDeviceInfo::knownWinBluetooth(address, address);
    }
    // Nothing here checks that the path exists; a wrong one shows only when the service connects.
    return SerialDeviceInfo::desktop(port);
}

// Call it after a failed connect, while lastFailure() still describes that attempt. Failures other
// than the two permission ones add nothing to the status the caller has printed.
void printAccessHelp(const ModbusService &service, const SerialDeviceInfo &info) {
    const auto failure = service.lastFailure();
    if (failure != LinkFailure::permissionDenied && failure != LinkFailure::permissionUnavailable)
        return;
    QString help;
    if (info.path())
        help = portAccessHelp(*info.path());
    // The help is empty when the device has no path or portAccessHelp() has nothing to say; the
    // general sentence covers both.
    printErr(service.connectionLabel() + QStringLiteral(": ") +
             (help.isEmpty() ? QStringLiteral("the system refused access to the port") : shown(help)) + QLatin1Char('\n'));
}

// The flag is never cleared, so a stop that arrives before anyone subscribes is not lost: a later
// onStopRequested() reports it at its first timeout.
bool stopRequested() { return stopSignal != 0; }

std::shared_ptr<void> onStopRequested(std::function<void()> onStop) {
    // A handler may do nothing but set the flag; the event loop looks at it often enough for a
    // person pressing Ctrl-C.
    auto timer = std::make_shared<QTimer>();
    timer->setInterval(50ms);
    // The callback holds a plain pointer because a captured shared_ptr would make the timer own
    // itself, and dropping the handle would no longer end the subscription.
    QTimer *raw = timer.get();
    QObject::connect(raw, &QTimer::timeout, raw, [raw, onStop = std::move(onStop)] {
        if (!stopRequested())
            return;
        // Stopping before the call makes onStop run once, even if it spins an event loop for
        // longer than the interval.
        raw->stop();
        onStop();
    });
    timer->start();
    return timer;
}

// --- Options ----------------------------------------------------------------------------------

DeviceOptionSet::DeviceOptionSet(QCommandLineParser &parser, Access access)
    : _port(QStringLiteral("port"), QString(), QStringLiteral("PATH")),
      _baud(QStringLiteral("baud"), QString(), QStringLiteral("RATE"), QStringLiteral("9600")),
      _parity(QStringLiteral("parity"), QString(), QStringLiteral("PARITY"), QStringLiteral("none")),
      _slave(QStringLiteral("slave"), QString(), QStringLiteral("N"), QStringLiteral("1")),
      _model(QStringLiteral("model"), QString(), QStringLiteral("KEY"), QStringLiteral("auto")),
      _allowWrites(QStringLiteral("allow-writes")), _withWrites(access == Access::mayWrite) {
    parser.addOption(_port);
    parser.addOption(_baud);
    parser.addOption(_parity);
    parser.addOption(_slave);
    parser.addOption(_model);
    // Without mayWrite the parser does not know --allow-writes and treats it as an unknown option.
    if (_withWrites)
        parser.addOption(_allowWrites);
}

// Stops at the first bad value, so after an error out may be partly filled: a wrong --parity
// leaves the port and baud rate already set.
std::optional<int> DeviceOptionSet::read(const QCommandLineParser &parser, const Command &command,
                                         DeviceOptions &out) const {
    out.port = parser.value(_port).trimmed();
    if (!parser.isSet(_port) || out.port.isEmpty())
        return usageError(command, QStringLiteral("--port PATH is required"));
    if (out.port.startsWith(blePrefix, Qt::CaseInsensitive) && out.port.mid(blePrefix.size()).trimmed().isEmpty())
        return usageError(command,
                          QStringLiteral("--port ble: needs the bridge's address, as in ble:AA:BB:CC:DD:EE:FF"));

    const auto baud = parseInt(parser.value(_baud));
    // There is no upper bound: 0 and -9600 are refused, but an unusual rate such as 12345 passes
    // on to the port.
    if (!baud || *baud <= 0)
        return usageError(command,
                          QStringLiteral("--baud must be a positive whole number, not '%1'").arg(parser.value(_baud)));
    out.baud = *baud;

    const QString parity = parser.value(_parity).trimmed().toLower();
    if (parity == QStringLiteral("none"))
        out.parity = 0;
    else if (parity == QStringLiteral("odd"))
        out.parity = 1;
    else if (parity == QStringLiteral("even"))
        out.parity = 2;
    else
        return usageError(command,
                          QStringLiteral("--parity must be none, odd or even, not '%1'").arg(parser.value(_parity)));

    const auto slave = parseInt(parser.value(_slave));
    // These are the addresses Modbus gives to single devices. 0 is the broadcast address, which no
    // slave answers, and 248 upwards is reserved.
    if (!slave || *slave < 1 || *slave > 247)
        return usageError(command,
                          QStringLiteral("--slave must be a number from 1 to 247, not '%1'").arg(parser.value(_slave)));
    out.slave = *slave;

    out.model = parser.value(_model).trimmed();
    // _withWrites is tested first so that a read-only command does not ask the parser about an
    // option it was never given.
    out.allowWrites = _withWrites && parser.isSet(_allowWrites);
    return std::nullopt;
}

// The defaults in this text repeat by hand those in the constructor above, so a change to one
// needs the other.
QString DeviceOptionSet::helpText(Access access) {
    QString text =
        QStringLiteral("Connection:\n"
                       "  --port PATH       serial port (e.g. /dev/ttyUSB0), a path that behaves like one\n"
                       "                    (such as a simulator link), or ble:ADDRESS for a Bluetooth bridge\n"
                       "  --baud RATE       baud rate (default 9600)\n"
                       "  --parity PARITY   none, odd or even (default none)\n"
                       "  --slave N         slave address, 1 to 247 (default 1)\n"
                       "  --model KEY       auto (detect from register 40003, the default) or a model key;\n"
                       "                    'keldra models' lists them\n");
    if (access == Access::mayWrite)
        text += QStringLiteral("  --allow-writes    turn the read-only switch off for this run; without it every\n"
                               "                    write is refused and nothing is sent\n");
    return text;
}

// --- Session ----------------------------------------------------------------------------------

DeviceSession::DeviceSession(ControllerRegistry &registry)
    : _registry(registry), _service(std::make_unique<ModbusService>(registry)) {}

// Defined here because the header only forward-declares the types the unique_ptrs own, and
// deleting them needs the full definitions.
DeviceSession::~DeviceSession() {
    // Ends its periods before the service it follows goes.
    _recording.reset();
}

std::unique_ptr<HistoryRecorder> makeCommandRecorder() {
    auto recorder = std::make_unique<HistoryRecorder>(HistoryRecorder::Options{});
    HistoryRecorder *raw = recorder.get();
    // The connection keeps its own copy of this lambda, so the flag is shared: with a plain bool,
    // the direct call and the signal could each print a message.
    const auto sayStatus = [raw, said = std::make_shared<bool>(false)] {
        if (*said || raw->status().state == HistoryStatus::State::recording)
            return;
        *said = true;
        printErr(shown(raw->status().message) + QLatin1Char('\n'));
    };
    QObject::connect(raw, &HistoryRecorder::statusChanged, raw, sayStatus);
    // The recorder may already have left the recording state in its constructor, before the signal
    // was connected.
    sayStatus();
    return recorder;
}

QString noHistoryHelp() {
    return QStringLiteral("  --no-history      record nothing: by default what is written, switched, captured\n"
                          "                    or applied goes into the history of this user (see keldra\n"
                          "                    history), with the cycles read; a history that cannot be\n"
                          "                    written is said once on stderr and changes no exit status\n");
}

// A second call changes nothing; replacing the recorder would pull it from under the recording
// that uses it.
void DeviceSession::recordHistory() {
    if (_recorder)
        return;
    _recorder = makeCommandRecorder();
    _recording = std::make_unique<HistoryRecording>(*_service, *_recorder, QStringLiteral("cli"));
}

QCoro::Task<void> DeviceSession::finishHistory(std::chrono::milliseconds limit) {
    if (!_recorder)
        co_return;
    // The recording ends first, so that anything it hands over while ending comes before the
    // flush.
    _recording.reset();
    const bool flushed = co_await _recorder->flush(limit);
    if (!flushed && _recorder->status().state == HistoryStatus::State::recording) {
        // Not said by the status yet: the commit is still waiting on the disk or another program.
        printErr(QStringLiteral("The history may miss the last moments of this command: it could not be written "
                                "in time (%1)\n")
                     .arg(shown(_recorder->path())));
    }
}

// An exact match is preferred, so keys differing only in letter case stay selectable; otherwise
// the first match in registry order wins. "auto" is settled before the registry is asked.
std::optional<QString> DeviceSession::modelKey(const QString &text) const {
    if (text.compare(QStringLiteral("auto"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("auto");
    const QStringList models = _registry.models();
    if (models.contains(text))
        return text;
    for (const QString &model : models) {
        if (model.compare(text, Qt::CaseInsensitive) == 0)
            return model;
    }
    return std::nullopt;
}

// The options are taken by value because a reference could dangle once the coroutine has
// suspended. True means connected, not that the device answered a poll.
QCoro::Task<bool> DeviceSession::open(DeviceOptions options, Polling polling) {
    const SerialDeviceInfo info = deviceForPort(options.port);
    if (info.bleAddress() && !_ble) {
        // Only a bridge needs the Bluetooth stack; the service must be made with it.
        _ble = std::make_unique<SystemBleCentral>();
        const bool recorded = _recording != nullptr;
        // The recording follows the old service, which the next assignment destroys, so it goes
        // first and is rebuilt on the same recorder. References obtained from service() earlier
        // end here too; with a bridge, take them after open().
        _recording.reset();
        _service = std::make_unique<ModbusService>(_registry, _ble.get());
        if (recorded)
            _recording = std::make_unique<HistoryRecording>(*_service, *_recorder, QStringLiteral("cli"));
    }
    ModbusService &service = *_service;
    // Everything is set before connecting, so the read-only switch and the polling mode are in
    // force from the first exchange.
    co_await service.applyPortSettings(options.baud, options.parity, options.slave);
    service.setModelOverride(options.model);
    service.setReadOnly(!options.allowWrites);
    service.setContinuousRead(polling == Polling::continuous);

    if (!co_await service.connect(info)) {
        printErr(shown(service.status()) + QLatin1Char('\n'));
        printAccessHelp(service, info);
        co_return false;
    }
    if (polling == Polling::once)
        co_await _pollOnce();
    co_return true;
}

QCoro::Task<void> DeviceSession::_pollOnce() {
    ModbusService &service = *_service;
    // The service runs cycles only while continuous reading is on: switching it on starts one at
    // once, switching it off again straight after keeps that one the only one.
    SignalWatch finished(&service, &ModbusService::pollCycleFinished);
    service.setContinuousRead(true);
    service.setContinuousRead(false);
    // A cycle that gets no answer at all takes a few reply time limits; this bound only guards
    // against a cycle that never reports.
    if (!finished.fired() && service.pollBusy())
        co_await finished.wait(60s);
}

bool DeviceSession::deviceAnswered() const { return _service->dashboard().lastUpdate.has_value(); }

QCoro::Task<void> DeviceSession::close() { co_await _service->disconnect(); }

// The recording is still in place while the link closes, so what the disconnect causes can still
// reach the history.
QCoro::Task<void> DeviceSession::end() {
    co_await close();
    co_await finishHistory(5s);
}

// --- Running ----------------------------------------------------------------------------------

int runOnLoop(const Command &command, const std::function<QCoro::Task<int>()> &body,
              const std::function<QCoro::Task<void>()> &cleanup) {
    installStopHandlers();
    QEventLoop loop;
    bool done = false;
    int status = exitFailed;
    // The coroutine uses this function's locals by reference, so they have to live until done is
    // set; the loop below holds the frame that long.
    auto run = [&]() -> QCoro::Task<void> {
        std::exception_ptr error;
        try {
            status = co_await body();
        } catch (...) {
            // Kept for later because the clean-up has to be awaited after an error too, and
            // co_await is not allowed inside a catch handler.
            error = std::current_exception();
        }
        if (error) {
            status = exitFailed;
            try {
                // ModbusException is matched first so that its own message() is printed.
                std::rethrow_exception(error);
            } catch (const ModbusException &e) {
                printErr(QStringLiteral("keldra %1: %2\n").arg(command.name, shown(e.message())));
            } catch (const std::exception &e) {
                printErr(QStringLiteral("keldra %1: %2\n").arg(command.name, shown(QString::fromUtf8(e.what()))));
            } catch (...) {
                printErr(QStringLiteral("keldra %1: unexpected failure\n").arg(command.name));
            }
        }
        if (cleanup) {
            try {
                // An error reported here leaves the status as the body set it.
                co_await cleanup();
            } catch (const std::exception &e) {
                printErr(QStringLiteral("keldra %1: %2\n").arg(command.name, shown(QString::fromUtf8(e.what()))));
            }
        }
        done = true;
        loop.quit();
    };
    auto task = run();
    // The coroutine starts at once and may have finished already. Its quit() then came before
    // exec() and had no effect, so entering the loop would wait forever.
    if (!done)
        loop.exec();
    return status;
}

namespace {

// Runs the body to completion on an event loop and closes the session at the end, whatever
// happened; what it recorded is committed before the program goes on (at most a few seconds).
int runOnLoop(const Command &command, DeviceSession &session, const std::function<QCoro::Task<int>()> &body) {
    return runOnLoop(command, body, [&session] { return session.end(); });
}

} // namespace

// _set adds its options to _parser while being built, so _parser has to stay declared before it in
// the class.
DeviceCommand::DeviceCommand(const Command &command, ControllerRegistry &registry, Access access, ModelKey modelKey,
                             History history)
    : _command(command), _registry(registry), _modelKey(modelKey), _set(_parser, access),
      _noHistory(QStringLiteral("no-history")), _history(history) {
    if (_history == History::recorded)
        _parser.addOption(_noHistory);
}

DeviceCommand::~DeviceCommand() = default;

std::optional<int> DeviceCommand::parse(const QStringList &args, Positional positional) {
    if (const auto done = parseArguments(_parser, _command, args, positional))
        return done;
    // As with --allow-writes, the parser is asked only when the option was added.
    _recorded = _history == History::recorded && !_parser.isSet(_noHistory);
    return _set.read(_parser, _command, _options);
}

int DeviceCommand::usageError(const QString &message) const { return cli::usageError(_command, message); }

int DeviceCommand::runUnopened(Body body) {
    DeviceSession session(_registry);
    // Done before the loop starts, so a mistyped key costs no connection and leaves the history
    // untouched.
    if (_modelKey == ModelKey::checked) {
        // Checked against the models the registry knows, packs included.
        const auto key = session.modelKey(_options.model);
        if (!key)
            return usageError(QStringLiteral("unknown model \"%1\"; 'keldra models' lists the models, or use auto")
                                  .arg(_options.model));
        // From here on the registry's spelling counts: "AUTO" becomes "auto".
        _options.model = *key;
    }
    // Recording starts before the body can open the session, so the first cycle is included.
    if (_recorded)
        session.recordHistory();
    return runOnLoop(_command, session, [&]() { return body(session); });
}

int DeviceCommand::run(Ready ready, Body body) {
    // Capturing body by reference is sound because runUnopened() returns only after the coroutine
    // has finished.
    return runUnopened([this, ready, &body](DeviceSession &session) -> QCoro::Task<int> {
        if (!co_await open(session, ready == Ready::identified ? Polling::none : Polling::once))
            co_return exitFailed;
        // polledOnce and answeredOnce both poll one cycle; only answeredOnce turns a silent device
        // into a failure. The session is still closed after this early return.
        if (ready == Ready::answeredOnce && !session.deviceAnswered()) {
            printErr(shown(session.service().status()) + QLatin1Char('\n'));
            co_return exitFailed;
        }
        co_return co_await body(session);
    });
}

QCoro::Task<bool> DeviceCommand::open(DeviceSession &session, Polling polling) {
    return session.open(_options, polling);
}

} // namespace keldra::cli
