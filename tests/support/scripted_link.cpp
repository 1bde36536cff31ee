/*
 * Plays the far end of a serial line in memory: a write is timestamped and handed to the
 * responder, whose answers can be injected after a delay. Closing bars later writes and parameter
 * changes. Two helpers build reply frames.
 */
#include "scripted_link.h"

#include "base/completion.h"
#include "bus/modbus_rtu.h"

#include <QTimer>

namespace keldra::test {

QCoro::Task<void> ScriptedLink::write(QByteArray bytes) {
    if (_closed)
        throw std::runtime_error("port is closed");
    // Recorded before the responder runs, so a responder that looks at writes finds this frame
    // last.
    writes.append({bytes, std::chrono::steady_clock::now()});
    if (responder)
        responder(bytes);
    co_return;
}

QCoro::Task<void> ScriptedLink::drain(std::chrono::milliseconds limit) {
    if (writes.isEmpty())
        co_return;
    const auto sent = writes.last().at + sendTime;
    // With sendTime 50 ms and a last write 20 ms ago, 30 ms are left; a limit of 10 ms cuts the
    // wait to 10.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(sent - std::chrono::steady_clock::now());
    if (left.count() > 0)
        co_await keldra::sleepFor(std::min(left, limit));
}

QCoro::Task<void> ScriptedLink::close() {
    ++*closeCalls;
    _closed = true;
    endInput();
    co_return;
}

QCoro::Task<void> ScriptedLink::setParameters(int baud, int stopBits, int parity) {
    if (_closed)
        throw std::runtime_error("port is closed");
    parameters = {baud, stopBits, parity};
    co_return;
}

void ScriptedLink::injectLater(const QByteArray &bytes, std::chrono::milliseconds delay) {
    // Passing this as context drops the timer's call if the link is destroyed first.
    QTimer::singleShot(delay, this, [this, bytes] { inject(bytes); });
}

QByteArray registerReply(int slave, int function, const QList<quint16> &words) {
    QByteArray reply;
    reply.append(char(slave));
    reply.append(char(function));
    reply.append(char(words.size() * 2));
    for (quint16 w : words) {
        // High byte first: 0x1234 goes out as 12 34.
        reply.append(char(w >> 8));
        reply.append(char(w & 0xFF));
    }
    reply.append(2, '\0');
    return ModbusRtu::withCrc(reply);
}

QByteArray exceptionReply(int slave, int function, int code) {
    QByteArray reply;
    reply.append(char(slave));
    reply.append(char(function | 0x80));
    reply.append(char(code));
    reply.append(2, '\0');
    return ModbusRtu::withCrc(reply);
}

} // namespace keldra::test
