/*
 * Asks slave addresses for their controller code over a serial link, one baud rate after another,
 * and collects those that answer. scanBus opens a link per rate and drives a Prober on it, which
 * turns the link's callbacks into one awaited reply at a time through a slot shared by the request
 * and the data handler. A refusal counts as a device, silence or a damaged reply as none, and a
 * lost link ends the scan with an exception.
 */
#include "bus/bus_scan.h"

#include "base/completion.h"
#include "bus/modbus_rtu.h"
#include "catalogue/controller_registry.h"
#include "catalogue/scanner.h"
#include "link/serial_link.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace keldra {

namespace {

// One request at a time on a link of our own: no queue, no retries, no grace wait — a silent
// address costs exactly its time limit.
class Prober {
public:
    explicit Prober(SerialLink &link) : _link(link) {
        // Both callbacks hold this object, so it must not be copied, and the destructor has to
        // detach them while the link still exists.
        _link.listen([this](const QByteArray &chunk) { _onData(chunk); },
                     [this](const QString &message) {
                         _lost = message;
                         // Fails the waiting request at once, so a lost link does not cost the
                         // rest of the time limit.
                         if (_pending)
                             _pending->fail(ModbusException(QStringLiteral("Disconnected"), ModbusFault::transport));
                     });
    }
    ~Prober() { _link.stopListening(); }
    Prober(const Prober &) = delete;
    Prober &operator=(const Prober &) = delete;

    const std::optional<QString> &lost() const { return _lost; }

    // The reply's first word; absent when nothing valid came in time. An exception reply is
    // thrown as the ModbusException it is (the device is there).
    QCoro::Task<std::optional<int>> readOne(int slave, int addr, std::chrono::milliseconds limit) {
        if (_lost)
            throw ModbusException(QStringLiteral("Disconnected"), ModbusFault::transport);
        // Bytes left from an earlier, late answer must not be read as the start of this one.
        _buffer.clear();
        _slave = slave;
        auto slot = std::make_shared<ReplySlot<ModbusResponse>>();
        _pending = slot;
        bool written = true;
        try {
            co_await _link.write(ModbusRtu::readHoldingRegisters(slave, addr, 1));
            // The limit runs from the moment the request has left: bytes still queued at a low
            // baud rate would otherwise eat the time the device has to answer. (A reply that comes
            // meanwhile is taken all the same: the slot waits from before the write.)
            co_await _link.drain(limit);
        } catch (const std::exception &) {
            written = false;
        }
        if (!written || _lost) {
            _pending.reset();
            throw ModbusException(QStringLiteral("Disconnected"), ModbusFault::transport);
        }
        // A coarse timer could end the limit up to 5% early: the device's time, at 1200 baud 14 ms.
        const bool answered = co_await slot->wait(limit, Qt::PreciseTimer);
        _pending.reset();
        if (!answered)
            co_return std::nullopt;
        if (const auto error = slot->error()) {
            try {
                std::rethrow_exception(error);
            } catch (const ModbusException &e) {
                // A refusal proves that a device is there. The _lost test below then separates a
                // dead link, which must end the scan, from a faulty reply, which must not.
                if (e.fault() == ModbusFault::refused)
                    throw;
                if (_lost)
                    throw;
                co_return std::nullopt; // a damaged reply: as good as none for a scan
            }
        }
        const ModbusResponse &reply = slot->value();
        if (reply.words.isEmpty())
            co_return std::nullopt;
        co_return int(reply.words.first());
    }

private:
    void _onData(const QByteArray &chunk) {
        _buffer.append(chunk);
        if (!_pending || _pending->isComplete())
            return;
        // The copy keeps the slot alive while it is completed, even if _pending is reset
        // meanwhile.
        const auto slot = _pending;
        try {
            // A reply may arrive in several chunks: as long as tryParse returns nothing, the slot
            // stays open and the next chunk is tried together with the bytes already held.
            if (auto reply = ModbusRtu::tryParse(_buffer, _slave, ModbusRtu::fnReadHoldingRegisters))
                slot->complete(std::move(*reply));
        } catch (const ModbusException &e) {
            slot->fail(e);
        }
    }

    SerialLink &_link;
    QByteArray _buffer;
    int _slave = 0;
    std::shared_ptr<ReplySlot<ModbusResponse>> _pending;
    // Set on a loss and never cleared: each further readOne throws, and a new link needs a new
    // Prober.
    std::optional<QString> _lost;
};

} // namespace

// With parity at 19200 baud a character takes 11 bits, about 573 µs: 15 characters make 8.6 ms,
// the silence 2.0 ms and the turnaround 130 ms, together 140.6 ms, which is rounded up to 141.
std::chrono::milliseconds scanReplyLimit(int baud, int parity) {
    constexpr int requestBytes = 8;
    constexpr int replyBytes = 5 + 2; // one register; an exception reply is shorter
    const int characterBits = parity == 0 ? 10 : 11;
    const double character = 1e6 * characterBits / std::max(baud, 1); // microseconds
    const double silence = baud > 19200 ? 1750.0 : 3.5 * character;
    const double micros = (requestBytes + replyBytes) * character + silence +
                          double(std::chrono::microseconds(scanTurnaround).count());
    return std::chrono::milliseconds(qint64(std::ceil(micros / 1000.0)));
}

QString busScanEndText(int asked, int total, int found, BusScanEnd end) {
    const QString tail = QStringLiteral(" · %1 found").arg(found);
    switch (end) {
    case BusScanEnd::failed:
        return asked == 0 ? QStringLiteral("No address was asked")
                          : QStringLiteral("Ended after %1 of %2 addresses").arg(asked).arg(total) + tail;
    case BusScanEnd::stopped:
        if (asked < total) {
            return asked == 0 ? QStringLiteral("Stopped before any address was asked")
                              : QStringLiteral("Stopped after %1 of %2 addresses").arg(asked).arg(total) + tail;
        }
        break; // the stop came with the last answer: the search was complete
    case BusScanEnd::complete: break;
    }
    const QString answered = found == 0   ? QStringLiteral("No device answered")
                             : found == 1 ? QStringLiteral("1 device answered")
                                          : QStringLiteral("%1 devices answered").arg(found);
    return answered + QStringLiteral(" (%1 addresses asked)").arg(asked);
}

std::optional<QList<int>> parseSlaveList(const QString &text) {
    QList<int> slaves;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    for (const QString &raw : parts) {
        const QString part = raw.trimmed();
        const qsizetype dash = part.indexOf(QLatin1Char('-'));
        bool ok1 = false, ok2 = true;
        const int first = (dash < 0 ? part : part.left(dash)).trimmed().toInt(&ok1);
        const int last = dash < 0 ? first : part.mid(dash + 1).trimmed().toInt(&ok2);
        // Since first may not exceed last, these tests hold both ends within 1 to 247. A part such
        // as "-5" or "3-" fails too, because the empty side of the dash does not convert to a
        // number.
        if (!ok1 || !ok2 || first < 1 || last > 247 || first > last)
            return std::nullopt;
        // Overlaps are dropped and the typed order is kept: "5,3-6" gives 5, 3, 4, 6.
        for (int s = first; s <= last; ++s) {
            if (!slaves.contains(s))
                slaves.append(s);
        }
    }
    return slaves;
}

std::optional<QList<int>> parseBaudList(const QString &text) {
    static constexpr int known[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    QList<int> bauds;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int baud = part.trimmed().toInt(&ok);
        if (!ok || std::find(std::begin(known), std::end(known), baud) == std::end(known))
            return std::nullopt;
        if (!bauds.contains(baud))
            bauds.append(baud);
    }
    // Empty text, or commas alone, gives the loop nothing to reject, so it is refused here.
    if (bauds.isEmpty())
        return std::nullopt;
    return bauds;
}

// The registry, ble and owners are held by reference or pointer and must outlive the task. An
// exception takes the hits found so far with it, so a caller that wants them must gather them from
// progress.
QCoro::Task<QList<BusScanHit>> scanBus(SerialDeviceInfo device, BusScanOptions options, const ControllerRegistry &registry,
                                       BusScanProgress progress, std::function<bool()> stop, BleCentral *ble,
                                       PortOwners *owners, BusScanLinkOpener openLink) {
    // Held until the last link is closed: the connection cannot take the port meanwhile.
    PortOwners::Claim claim;
    if (owners)
        claim = owners->claim(device, PortUse::busScan);
    if (!openLink) {
        openLink = [ble](SerialDeviceInfo info, int baud, int parity) {
            return SerialLink::open(std::move(info), baud, parity, ble);
        };
    }
    QList<BusScanHit> hits;
    // Counts address steps, not requests: 247 addresses at two rates make 494, and the revision
    // reads are not included.
    const int total = int(options.slaves.size() * options.bauds.size());
    int done = 0;
    for (int baud : options.bauds) {
        const std::chrono::milliseconds limit = options.timeout.value_or(scanReplyLimit(baud, options.parity));
        std::unique_ptr<SerialLink> link = co_await openLink(device, baud, options.parity);
        if (!link)
            throw ModbusException(QStringLiteral("Could not open ") + device.name(), ModbusFault::transport);
        // co_await is not allowed inside a catch handler, so the failure is kept here, the link is
        // closed, and only then is it thrown again.
        std::exception_ptr failure;
        {
            // The inner block ends the Prober before close runs, so its callbacks are detached by
            // the time the link shuts down.
            Prober prober(*link);
            try {
                for (int slave : options.slaves) {
                    if (stop && stop())
                        break;
                    std::optional<BusScanHit> hit;
                    try {
                        if (const auto code = co_await prober.readOne(slave, 2, limit)) {
                            hit = BusScanHit{slave, baud, *code, registry.modelForCode(*code).value_or(QString()), {}};
                            const int revisionAddr = isScannerModel(hit->model) ? 0 : 1;
                            try {
                                // The hit already stands by now: silence or a refusal leaves the
                                // revision empty, and other faults go on to end the scan.
                                hit->revision = co_await prober.readOne(slave, revisionAddr, limit);
                            } catch (const ModbusException &e) {
                                if (e.fault() != ModbusFault::refused)
                                    throw;
                            }
                        }
                    } catch (const ModbusException &e) {
                        if (e.fault() != ModbusFault::refused)
                            throw;
                        // It answered, with a refusal: a device is there all the same.
                        hit = BusScanHit{slave, baud, std::nullopt, QString(), std::nullopt};
                    }
                    ++done;
                    if (hit)
                        hits.append(*hit);
                    // The pointer leads into hits, and a later append may move the list's storage,
                    // so the callback must copy what it wants to keep.
                    if (progress)
                        progress(done, total, hit ? &hits.last() : nullptr);
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
        try {
            co_await link->close();
        } catch (const std::exception &) {
        }
        if (failure)
            std::rethrow_exception(failure);
        // The break in the address loop leaves only that loop; without this second question the
        // next rate's link would still be opened.
        if (stop && stop())
            break;
    }
    co_return hits;
}

} // namespace keldra
