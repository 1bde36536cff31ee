#pragma once
// The one connection a device command works on: the options that say how to reach the device,
// the registry and service behind it, and running a command's coroutine from main().

#include "cli_command.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace keldra {
class ControllerRegistry;
class ModbusService;
class QtBleCentral;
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

// The options every device command takes, added to its parser.
class DeviceOptionSet {
public:
    // withWrites adds --allow-writes.
    DeviceOptionSet(QCommandLineParser &parser, bool withWrites);

    // The values after parsing, or the exit status of a usage error (already reported). The model
    // key is checked later, against the registry (checkModel).
    std::optional<int> read(const QCommandLineParser &parser, const Command &command, DeviceOptions &out) const;

    // The help lines of these options.
    static QString helpText(bool withWrites);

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

    // Whether the last poll cycle got an answer from the device.
    bool deviceAnswered() const;

private:
    QCoro::Task<void> _pollOnce();

    ControllerRegistry &_registry;
    std::unique_ptr<QtBleCentral> _ble;
    std::unique_ptr<ModbusService> _service;
};

// Set when SIGINT or SIGTERM arrived; installed by runDeviceCommand. A second signal ends the
// program at once.
bool stopRequested();
// Calls onStop (on the event loop) when a stop is requested; returns a handle that ends the
// subscription when destroyed.
std::shared_ptr<void> onStopRequested(std::function<void()> onStop);

// Runs the command's coroutine to completion on an event loop. The session is closed at the end
// whatever happened; an escaping error is reported and gives exitFailed.
int runDeviceCommand(const Command &command, DeviceSession &session, std::function<QCoro::Task<int>()> body);

} // namespace keldra::cli
