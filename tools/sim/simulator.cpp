/*
 * Wires a simulated Modbus device to a link path and drives it from one thread of control.
 * Requests enter at the outer terminal's master side, pass through the relay to the inner
 * terminal, and are answered there by the server from the register bank in _device; replies come
 * back the same way. Control commands and the plant model work on that same bank, so run() takes
 * them in turn rather than in parallel. start() must succeed before run(), which uses the relay,
 * server and control socket unchecked.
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

// poll reports hang-ups and errors even though only POLLIN is requested; counting them as readable
// lets the reader deal with them.
bool readable(const pollfd &p) { return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0; }

} // namespace

// _options is declared before _speed, so the speed is read from the member already filled, not
// from the moved-from parameter.
Simulator::Simulator(Options options) : _options(std::move(options)), _speed(_options.speed) {}

Simulator::~Simulator() {
    // The relay and server go before the terminals they use.
    _relay.reset();
    _server.reset();
    _control.reset();
    removeLink();
}

bool Simulator::start(QString *error) {
    // Comes first because the server, history and control commands all use this bank or model.
    _device = buildDevice(_options);
    _outer = Pty::open(error);
    // With a slave descriptor held here, the master side does not see a hang-up whenever the
    // user's program closes the port.
    if (!_outer || !_outer->holdSlaveOpen(error))
        return false;
    _inner = Pty::open(error);
    if (!_inner)
        return false;
    _server = std::make_unique<ModbusServer>(*_device.bank, *_device.model, _options.slave);
    if (!_server->open(_inner->slavePath(), _options.baud, error))
        return false;
    _relay = std::make_unique<FrameRelay>(FrameRelay::Config{_options.slave, _options.baud, _options.pace, _options.strictBaud},
                                          _outer->master(), _outer->heldSlave(), _inner->master());
    if (!_options.frameLog.isEmpty() && !_relay->openLog(_options.frameLog, error))
        return false;
    _relay->setRates(_options.faults);
    _relay->reseed(_options.seed);
    if (!_options.history.isEmpty() && !_history.open(_options.history, *_device.bank, error))
        return false;
    _control = std::make_unique<ControlServer>([this](const QString &line) {
        ControlTarget target{*_device.bank, *_device.model, *_relay, *_server, _speed, _history};
        return runCommand(line, target);
    });
    if (!_control->listen(_options.linkPath + QStringLiteral(".ctl"), error))
        return false;
    // Created last, so whoever finds the link finds the relay, server and control socket already
    // set up.
    return createLink(error);
}

bool Simulator::createLink(QString *error) {
    const QByteArray link = _options.linkPath.toLocal8Bit();
    const QByteArray target = _outer->slavePath().toLocal8Bit();
    // lstat looks at the link itself, not its target. A missing path passes, and so does any
    // symbolic link, even a dangling one.
    struct stat info {};
    if (::lstat(link.constData(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        *error = QStringLiteral("refusing to replace ") + _options.linkPath + QStringLiteral(": it is not a symbolic link");
        return false;
    }
    // A link left by an earlier run is replaced in one step, so a master never finds no link.
    const QByteArray temporary = link + ".tmp." + QByteArray::number(::getpid());
    ::unlink(temporary.constData());
    // rename replaces the old link atomically. The message is built before the clean-up unlink,
    // which could change errno.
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
    // readlink adds no terminating zero, so the length must come from n.
    if (n >= 0 && QString::fromLocal8Bit(target, static_cast<qsizetype>(n)) == _outer->slavePath())
        ::unlink(link.constData());
}

void Simulator::run(int stopFd) {
    const Clock::time_point started = Clock::now();
    const std::optional<Clock::time_point> end =
        _options.seconds ? std::optional(started + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(*_options.seconds)))
                         : std::nullopt;
    Clock::time_point lastTick = started;
    std::vector<pollfd> fds;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (end && now >= *end)
            return;
        Clock::time_point wake = lastTick + tickInterval;
        if (const auto relayDeadline = _relay->nextDeadline())
            wake = std::min(wake, *relayDeadline);
        if (end)
            wake = std::min(wake, *end);
        // A deadline may already have passed, and ppoll rejects a negative timeout, which would
        // end the run.
        const auto wait = std::max<Clock::duration>(wake - now, Clock::duration::zero());
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        // A 40 ms wait becomes 0 s and 40,000,000 ns.
        const timespec timeout{static_cast<time_t>(nanos / 1000000000), static_cast<long>(nanos % 1000000000)};

        fds.clear();
        fds.push_back({stopFd, POLLIN, 0});
        fds.push_back({_outer->master(), POLLIN, 0});
        fds.push_back({_inner->master(), POLLIN, 0});
        fds.push_back({_server->fd(), POLLIN, 0});
        // The control socket's entries start at this index, 4, and only they are handed to
        // handle().
        const std::size_t fixed = fds.size();
        _control->addPollFds(fds);
        if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR)
            return;

        if (readable(fds[0]))
            return;
        if (readable(fds[1]))
            _relay->readFromMaster();
        if (readable(fds[2]))
            _relay->readFromDevice();
        // Called on every pass, since the wake-up may have been for a relay deadline with no bytes
        // to read.
        _relay->service();
        // The history is written after each step that can change a value, so that it holds every
        // value before the next request is answered.
        if (readable(fds[3])) {
            _server->serveOne();
            _history.record(*_device.bank);
        }
        _control->handle(std::vector<pollfd>(fds.begin() + static_cast<std::ptrdiff_t>(fixed), fds.end()));
        _history.record(*_device.bank);

        const Clock::time_point after = Clock::now();
        if (after - lastTick >= tickInterval) {
            const double seconds = std::chrono::duration<double>(after - lastTick).count();
            // Uses the time really elapsed, so a late pass loses nothing: 130 ms at speed 10
            // advances the plant by 1.3 s.
            _device.model->advance(seconds * _speed);
            lastTick = after;
            _history.record(*_device.bank);
        }
    }
}

} // namespace keldra::sim
