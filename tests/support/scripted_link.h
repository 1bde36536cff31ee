#pragma once
// A byte link whose far end is the test: it records every frame written, with its time,
// and the test injects replies, delays and link loss.

#include "link/serial_link.h"

#include <chrono>
#include <functional>
#include <memory>

namespace keldra::test {

class ScriptedLink : public SerialLink {
public:
    struct Write {
        QByteArray bytes;
        std::chrono::steady_clock::time_point at;
    };

    QCoro::Task<void> write(QByteArray bytes) override;
    // Completes `sendTime` after the last write (at most `limit` after the call).
    QCoro::Task<void> drain(std::chrono::milliseconds limit) override;
    QCoro::Task<void> close() override;
    QCoro::Task<void> setParameters(int baud, int stopBits, int parity) override;
    bool isClosed() const override { return _closed; }

    void inject(const QByteArray &bytes) { deliverChunk(bytes); }
    void injectLater(const QByteArray &bytes, std::chrono::milliseconds delay);
    void lose(const QString &message) { deliverError(message); }

    // Called for every frame written; typically answers with injectLater.
    std::function<void(const QByteArray &frame)> responder;
    QList<Write> writes;
    // Outlives the link, which its owner destroys after closing it.
    std::shared_ptr<int> closeCalls = std::make_shared<int>(0);
    QList<int> parameters; // baud, stopBits, parity of the last setParameters
    // How long a written frame stays in the output queue, as behind a slow adapter.
    std::chrono::milliseconds sendTime{0};

private:
    bool _closed = false;
};

// A reply to a read of registers: slave, function, byte count, the words, CRC.
QByteArray registerReply(int slave, int function, const QList<quint16> &words);
// An exception reply: slave, function | 0x80, code, CRC.
QByteArray exceptionReply(int slave, int function, int code);

} // namespace keldra::test
