/*
 * Builds one simulated serial link and drives it from a single thread. A request enters at the
 * outer terminal, the relay passes it to the inner terminal of a device, that device's server
 * answers from its register bank, and the reply returns through the relay. run() waits on all
 * descriptors at once and also advances the device models by elapsed time. start() has to succeed
 * before run(), which uses the outer terminal, relay and control server without checking them.
 */
#include "simulator.h"

#include "control_commands.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keldra::sim {
namespace {

// The plant moves in steps this far apart; fine enough for any poll rate a master uses.
constexpr auto tickInterval = std::chrono::milliseconds(100);

// Hang-up and error count as readable, so the handler for that descriptor gets to see the
// condition.
bool readable(const pollfd &p) { return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0; }

} // namespace

// The speed is read from _options because the parameter has already been moved from; this relies
// on _options being declared before _speed.
Simulator::Simulator(Options options) : _options(std::move(options)), _speed(_options.speed) {}

Simulator::~Simulator() {
    // The relay and servers go before the terminals they use.
    _relay.reset();
    _control.reset();
    _units.clear();
    removeLink();
}

// Needs _relay to exist already. The inner terminal is opened before the server, which connects to
// its slave path, while the relay gets the master side.
bool Simulator::startUnit(Unit &unit, QString *error) {
    unit.device = buildDevice(unit.spec, _options);
    unit.inner = Pty::open(error);
    if (!unit.inner)
        return false;
    unit.server = std::make_unique<ModbusServer>(*unit.device.bank, *unit.device.model, unit.spec.slave);
    if (!unit.server->open(unit.inner->slavePath(), _options.baud, error))
        return false;
    _relay->addDevice(unit.spec.slave, unit.inner->master());
    if (!_options.history.isEmpty()) {
        const QString path = _options.site ? siteHistoryPath(_options.history, unit.spec.slave) : _options.history;
        if (!unit.history.open(path, *unit.device.bank, error))
            return false;
    }
    return true;
}

bool Simulator::start(QString *error) {
    _outer = Pty::open(error);
    if (!_outer || !_outer->holdSlaveOpen(error))
        return false;
    _relay = std::make_unique<FrameRelay>(FrameRelay::Config{_options.baud, _options.pace, _options.strictBaud},
                                          _outer->master(), _outer->heldSlave());
    // Each unit joins _units before it is started, so one that fails halfway is still released by
    // the destructor.
    for (const DeviceSpec &spec : _options.devices) {
        _units.push_back(std::make_unique<Unit>());
        _units.back()->spec = spec;
        if (!startUnit(*_units.back(), error))
            return false;
    }
    if (!_options.frameLog.isEmpty() && !_relay->openLog(_options.frameLog, error))
        return false;
    _relay->setRates(_options.faults);
    _relay->reseed(_options.seed);
    // The callback captures this, so the object must stay at its address; the deleted copy
    // operations ensure that. The target is rebuilt for each command from the current units.
    _control = std::make_unique<ControlServer>([this](const QString &line) {
        LinkTarget target{*_relay, _speed, {}};
        for (const auto &unit : _units) {
            target.devices.push_back({unit->spec.slave, unit->spec.model, *unit->device.bank, *unit->device.model,
                                      *unit->server, unit->history});
        }
        return runCommand(line, target);
    });
    if (!_control->listen(_options.linkPath + QStringLiteral(".ctl"), error))
        return false;
    // The link comes last, so a master cannot find the path before the devices, relay and control
    // socket are up.
    return createLink(error);
}

bool Simulator::createLink(QString *error) {
    const QByteArray link = _options.linkPath.toLocal8Bit();
    const QByteArray target = _outer->slavePath().toLocal8Bit();
    struct stat info {};
    // lstat looks at the link itself, so a dangling link may be replaced while a regular file or
    // folder is refused. A path that does not exist passes.
    if (::lstat(link.constData(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        *error = QStringLiteral("refusing to replace ") + _options.linkPath + QStringLiteral(": it is not a symbolic link");
        return false;
    }
    // A link left by an earlier run is replaced in one step, so a master never finds no link.
    const QByteArray temporary = link + ".tmp." + QByteArray::number(::getpid());
    ::unlink(temporary.constData());
    if (::symlink(target.constData(), temporary.constData()) != 0 ||
        ::rename(temporary.constData(), link.constData()) != 0) {
        *error = QStringLiteral("cannot create the link ") + _options.linkPath + QStringLiteral(": ") +
                 QString::fromLocal8Bit(errnoText());
        ::unlink(temporary.constData());
        return false;
    }
    _linked = true;
    return true;
}

void Simulator::removeLink() {
    if (!_linked)
        return;
    _linked = false;
    // Only our own link: another simulator may have taken the path over since.
    const QByteArray link = _options.linkPath.toLocal8Bit();
    char target[4096];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    // readlink adds no terminating zero, hence the explicit length. _outer must still be open
    // here, as its slave path identifies the link.
    if (n >= 0 && QString::fromLocal8Bit(target, static_cast<qsizetype>(n)) == _outer->slavePath())
        ::unlink(link.constData());
}

void Simulator::recordHistories() {
    for (const auto &unit : _units)
        unit->history.record(*unit->device.bank);
}

void Simulator::run(int stopFd) {
    const Clock::time_point started = Clock::now();
    // Without a time limit, a moment that never comes.
    const Clock::time_point end =
        _options.seconds
            ? started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*_options.seconds))
            : Clock::time_point::max();
    Clock::time_point lastTick = started;
    std::vector<pollfd> fds;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= end)
            return;
        // Sleeps until the nearest of next tick, relay deadline and time limit. With the last tick
        // 40 ms ago and nothing sooner, the wait is 60 ms, giving a timeout of 0 s and 60000000
        // ns; a moment already past gives zero.
        Clock::time_point wake = lastTick + tickInterval;
        if (const auto relayDeadline = _relay->nextDeadline())
            wake = std::min(wake, *relayDeadline);
        wake = std::min(wake, end);
        const auto wait = std::max<Clock::duration>(wake - now, Clock::duration::zero());
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        const timespec timeout{static_cast<time_t>(nanos / 1000000000), static_cast<long>(nanos % 1000000000)};

        // The stop pipe, the master's terminal, then per device its terminal and its server.
        fds.clear();
        fds.push_back({stopFd, POLLIN, 0});
        fds.push_back({_outer->master(), POLLIN, 0});
        for (const auto &unit : _units) {
            fds.push_back({unit->inner->master(), POLLIN, 0});
            fds.push_back({unit->server->fd(), POLLIN, 0});
        }
        // Unit i has its terminal at 2 + 2i and its server at 3 + 2i. With two devices these fill
        // entries 2 to 5, fixed is 6, and the control entries start there.
        const std::size_t fixed = fds.size();
        _control->addPollFds(fds);
        // An interrupted wait carries on with no descriptor marked ready; any other failure ends
        // the run.
        if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR)
            return;

        if (readable(fds[0]))
            return;
        if (readable(fds[1]))
            _relay->readFromMaster();
        for (std::size_t i = 0; i < _units.size(); ++i) {
            if (readable(fds[2 + 2 * i]))
                _relay->readFromDevice(_units[i]->spec.slave);
        }
        // Called on every pass, even when no descriptor is ready, because the wait may have ended
        // for a relay deadline.
        _relay->service();
        // The history is written after each step that can change a value, so that it holds every
        // value before the next request is answered.
        for (std::size_t i = 0; i < _units.size(); ++i) {
            Unit &unit = *_units[i];
            if (readable(fds[3 + 2 * i])) {
                unit.server->serveOne();
                unit.history.record(*unit.device.bank);
            }
        }
        _control->handle(std::vector<pollfd>(fds.begin() + static_cast<std::ptrdiff_t>(fixed), fds.end()));
        recordHistories();

        const Clock::time_point after = Clock::now();
        // Traffic can wake the loop early, so the plants move only once a full interval has
        // passed. They advance by the time really elapsed, so a late tick loses nothing: 0.25 s at
        // speed 10 advances them 2.5 s.
        if (after - lastTick >= tickInterval) {
            const double seconds = std::chrono::duration<double>(after - lastTick).count();
            for (const auto &unit : _units)
                unit->device.model->advance(seconds * _speed);
            lastTick = after;
            recordHistories();
        }
    }
}

} // namespace keldra::sim
