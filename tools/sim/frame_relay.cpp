#include "frame_relay.h"

#include "fd.h"
#include "rtu_frames.h"

#include <cerrno>
#include <span>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace keldra::sim {
namespace {

constexpr std::uint8_t noisePattern[] = {0xFF, 0x00, 0xAA, 0x55, 0x3C, 0xC3};

std::span<const std::uint8_t> bytesOf(const QByteArray &data) {
    return {reinterpret_cast<const std::uint8_t *>(data.constData()), static_cast<std::size_t>(data.size())};
}

QByteArray readAll(int fd) {
    QByteArray out;
    char chunk[512];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            out.append(chunk, static_cast<qsizetype>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN, EIO while nobody has the port open, or end of file
    }
    return out;
}

} // namespace

namespace {

bool lineAtBaud(int fd, int baud) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return true;
    const speed_t speed = ::cfgetospeed(&settings);
    switch (baud) {
    case 1200: return speed == B1200;
    case 2400: return speed == B2400;
    case 4800: return speed == B4800;
    case 9600: return speed == B9600;
    case 19200: return speed == B19200;
    case 38400: return speed == B38400;
    case 57600: return speed == B57600;
    case 115200: return speed == B115200;
    default: return true;
    }
}

} // namespace

FrameRelay::FrameRelay(Config config, int masterFd, int heldSlaveFd)
    : _config(config), _masterFd(masterFd), _heldSlaveFd(heldSlaveFd) {}

FrameRelay::~FrameRelay() { closeLog(); }

void FrameRelay::addDevice(int slave, int deviceFd) {
    Port added;
    added.slave = slave;
    added.fd = deviceFd;
    _ports.push_back(std::move(added));
}

FrameRelay::Port *FrameRelay::portFor(int slave) {
    for (Port &p : _ports) {
        if (p.slave == slave)
            return &p;
    }
    return nullptr;
}

FrameRelay::Port &FrameRelay::port(int slave) {
    if (Port *p = portFor(slave))
        return *p;
    throw std::invalid_argument("no device at that slave address");
}

bool FrameRelay::isOnline(int slave) const {
    for (const Port &p : _ports) {
        if (p.slave == slave)
            return p.online;
    }
    return false;
}

RelayStats FrameRelay::stats() const {
    RelayStats total;
    for (const Port &p : _ports) {
        total.requests += p.stats.requests;
        total.replies += p.stats.replies;
        total.dropped += p.stats.dropped;
    }
    return total;
}

RelayStats FrameRelay::stats(int slave) const {
    for (const Port &p : _ports) {
        if (p.slave == slave)
            return p.stats;
    }
    return {};
}

std::chrono::microseconds FrameRelay::wireTime(qsizetype bytes) const {
    return std::chrono::microseconds(static_cast<long long>(bytes) * 10 * 1000000 / _config.baud);
}

std::chrono::microseconds FrameRelay::frameGap() const {
    // 3.5 characters; above 19200 baud the standard fixes it at 1750 µs.
    if (_config.baud > 19200)
        return std::chrono::microseconds(1750);
    return std::chrono::microseconds(35LL * 1000000 / _config.baud);
}

Clock::duration FrameRelay::silenceLimit() const {
    // A frame ends after 3.5 characters of silence on a real line; pseudo-terminals deliver a
    // write at once, so a generous floor keeps a slow writer's frame in one piece.
    return std::max<Clock::duration>(wireTime(4), std::chrono::milliseconds(50));
}

void FrameRelay::readFromMaster() {
    const QByteArray data = readAll(_masterFd);
    if (data.isEmpty())
        return;
    _fromMaster += data;
    _masterLastByte = Clock::now();
    takeRequests(false);
}

void FrameRelay::readFromDevice(int slave) {
    Port *from = portFor(slave);
    if (!from)
        return;
    const QByteArray data = readAll(from->fd);
    if (data.isEmpty())
        return;
    from->buffer += data;
    from->lastByte = Clock::now();
    takeReplies(*from, false);
}

void FrameRelay::takeRequests(bool silence) {
    QByteArray &buffer = _fromMaster;
    while (!buffer.isEmpty()) {
        const auto length = requestLength(bytesOf(buffer));
        if (length && *length > 0 && static_cast<qsizetype>(*length) <= buffer.size()) {
            onRequest(buffer.left(static_cast<qsizetype>(*length)));
            buffer.remove(0, static_cast<qsizetype>(*length));
            continue;
        }
        if (!silence)
            return;
        // The line went quiet: what is left is one frame of a function we cannot size, or the
        // start of a frame that never finished.
        if (length && *length == 0)
            onRequest(buffer);
        else
            log("junk", buffer);
        buffer.clear();
    }
}

void FrameRelay::takeReplies(Port &from, bool silence) {
    QByteArray &buffer = from.buffer;
    while (!buffer.isEmpty()) {
        const auto length = replyLength(bytesOf(buffer));
        if (length && *length > 0 && static_cast<qsizetype>(*length) <= buffer.size()) {
            onReply(from, buffer.left(static_cast<qsizetype>(*length)));
            buffer.remove(0, static_cast<qsizetype>(*length));
            continue;
        }
        if (!silence)
            return;
        onReply(from, buffer);
        buffer.clear();
    }
}

void FrameRelay::onRequest(const QByteArray &frame) {
    log("req", frame);
    // Only frames for a device on the line reach its libmodbus: an RTU server would otherwise wait
    // for the other slave's reply and swallow the next request as that reply. Broadcasts are ignored.
    Port *to = portFor(static_cast<std::uint8_t>(frame[0]));
    if (!to || !to->online)
        return;
    // A device at another baud rate hears the frame as noise. The master's line settings are those
    // of the terminal it opened, which is the one we hold.
    if (_config.strictBaud && !lineAtBaud(_heldSlaveFd, _config.baud))
        return;
    ++to->stats.requests;
    // A master that sends a new request has given up on anything still unread from before; a port
    // reopened by another program must not start with someone else's late reply either.
    ::tcflush(_heldSlaveFd, TCIFLUSH);
    if (_dice.roll(_rates.deaf)) {
        // Garbled on its way: the device never acts on it, so a write does not land.
        ++_diceStats.unheard;
        log("unheard", frame);
        return;
    }
    schedule(_toDevice, frame, Clock::duration::zero(), to->fd);
}

void FrameRelay::onReply(Port &from, QByteArray frame) {
    // A device's own counted fault first, then the line's.
    const auto takeCount = [&from, this](int Counted::*count) {
        for (Counted *c : {&from.counted, &_lineCounted}) {
            if (c->*count > 0) {
                --(c->*count);
                return true;
            }
        }
        return false;
    };
    if (takeCount(&Counted::drop)) {
        ++from.stats.dropped;
        log("drop", frame);
        return;
    }
    if (_dice.roll(_rates.drop)) {
        ++_diceStats.dropped;
        ++from.stats.dropped;
        log("drop", frame);
        return;
    }
    if (frame.size() >= 2 && takeCount(&Counted::corrupt)) {
        frame[frame.size() - 1] = static_cast<char>(frame[frame.size() - 1] ^ 0xFF);
    } else if (!frame.isEmpty() && _dice.roll(_rates.corrupt)) {
        // One bit anywhere, the address and the CRC included: a CRC-16 catches every such error,
        // but a master sees it as whatever the flipped byte now says.
        ++_diceStats.corrupted;
        const int bit = _dice.between(0, static_cast<int>(frame.size()) * 8 - 1);
        frame[bit / 8] = static_cast<char>(frame[bit / 8] ^ (1 << (bit % 8)));
    }
    Counted &noisy = from.counted.noise > 0 ? from.counted : _lineCounted;
    if (noisy.noise > 0) {
        QByteArray noise;
        for (std::size_t i = 0; noise.size() < noisy.noise; ++i) {
            const std::uint8_t byte = noisePattern[i % sizeof noisePattern];
            if (byte != from.slave)
                noise.append(static_cast<char>(byte));
        }
        frame.prepend(noise);
        noisy.noise = 0;
    } else if (_dice.roll(_rates.noise)) {
        // Line noise knows no addresses: any byte, this slave's included, ahead of the reply or after it.
        ++_diceStats.noisy;
        if (_dice.roll(0.5))
            frame.prepend(_dice.noiseBurst());
        else
            frame.append(_dice.noiseBurst());
    }
    Counted &late = from.counted.delay ? from.counted : _lineCounted;
    Clock::duration delay = late.delay.value_or(Clock::duration::zero());
    if (!late.delay && _dice.roll(_rates.delay)) {
        ++_diceStats.delayed;
        delay = std::chrono::milliseconds(_dice.between(0, _rates.delayMaxMs));
    }
    late.delay.reset();
    ++from.stats.replies;
    schedule(_toMaster, frame, delay, _masterFd);
}

void FrameRelay::schedule(Lane &lane, const QByteArray &bytes, Clock::duration extraDelay, int fd) {
    const Clock::time_point now = Clock::now();
    Clock::time_point start = now + extraDelay;
    // One frame after the other, as on a line: a late reply holds back the ones after it, whichever
    // device sent them.
    if (!lane.queue.empty())
        start = std::max(start, lane.queue.back().due);
    if (_config.pace) {
        start = std::max(start, lane.wireFree);
        lane.wireFree = start + wireTime(bytes.size());
        start = lane.wireFree;
        // A device takes a request up only once the silence that ends it has passed.
        if (&lane == &_toDevice)
            start += frameGap();
    }
    lane.queue.push_back({bytes, start, fd});
    flushDue(lane, &lane == &_toMaster);
}

void FrameRelay::flushDue(Lane &lane, bool toMaster) {
    const Clock::time_point now = Clock::now();
    while (!lane.queue.empty() && lane.queue.front().due <= now) {
        const QByteArray bytes = lane.queue.front().bytes;
        const int fd = lane.queue.front().fd;
        lane.queue.pop_front();
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<std::size_t>(bytes.size() - written));
            if (n > 0)
                written += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break; // nobody reads and the terminal's buffer is full: the rest is lost, as on a line
        }
        if (toMaster)
            log("rep", bytes);
    }
}

void FrameRelay::service() {
    const Clock::time_point now = Clock::now();
    if (!_fromMaster.isEmpty() && now - _masterLastByte >= silenceLimit())
        takeRequests(true);
    for (Port &p : _ports) {
        if (!p.buffer.isEmpty() && now - p.lastByte >= silenceLimit())
            takeReplies(p, true);
    }
    flushDue(_toDevice, false);
    flushDue(_toMaster, true);
}

std::optional<Clock::time_point> FrameRelay::nextDeadline() const {
    std::optional<Clock::time_point> next;
    const auto consider = [&next](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
    for (const Lane *lane : {&_toDevice, &_toMaster}) {
        if (!lane->queue.empty())
            consider(lane->queue.front().due);
    }
    if (!_fromMaster.isEmpty())
        consider(_masterLastByte + silenceLimit());
    for (const Port &p : _ports) {
        if (!p.buffer.isEmpty())
            consider(p.lastByte + silenceLimit());
    }
    return next;
}

bool FrameRelay::openLog(const QString &path, QString *error) {
    const QByteArray name = path.toLocal8Bit();
    std::FILE *file = std::fopen(name.constData(), "w");
    if (!file) {
        *error = QStringLiteral("cannot write the frame log ") + path + QStringLiteral(": ") +
                 QString::fromLocal8Bit(errnoText());
        return false;
    }
    closeLog();
    _log = file;
    return true;
}

void FrameRelay::closeLog() {
    if (_log)
        std::fclose(_log);
    _log = nullptr;
}

void FrameRelay::log(const char *tag, const QByteArray &bytes) {
    if (!_log)
        return;
    // steady_clock is CLOCK_MONOTONIC: the times line up with other programs' monotonic clocks.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
    std::fprintf(_log, "%lld %s %s\n", static_cast<long long>(micros.count()), tag,
                 bytes.toHex(' ').toUpper().constData());
    std::fflush(_log);
}

} // namespace keldra::sim
