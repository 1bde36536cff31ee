#pragma once
// An open byte pipe to the RS-485 bus. The service writes whole frames and listens to
// the input: chunks in arrival order, and an error when the link is lost.

#include "link/link_types.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace keldra {

class BleCentral;

class SerialLink : public QObject {
    Q_OBJECT
public:
    using ChunkHandler = std::function<void(const QByteArray &)>;
    using ErrorHandler = std::function<void(const QString &)>;

    ~SerialLink() override;

    // The input stream may be listened to once. Chunks and errors that arrive before
    // listen() are kept and delivered first, so nothing is lost between open and listen.
    void listen(ChunkHandler onChunk, ErrorHandler onError);
    void stopListening();

    // Hands a complete frame to the transport; throws std::runtime_error once closed. It may
    // return while the bytes still wait in the system's output queue.
    virtual QCoro::Task<void> write(QByteArray bytes) = 0;
    // Completes once what was written has left the system's output queue (at most `limit`
    // later); an adapter's own buffer may still be sending it. At once where the transport
    // cannot tell (a pseudo-terminal, a file, a bridge).
    virtual QCoro::Task<void> drain(std::chrono::milliseconds limit);
    // Releases the transport; only the first call acts. No chunk arrives afterwards.
    virtual QCoro::Task<void> close() = 0;
    // parity: 0 none, 1 odd, 2 even.
    virtual QCoro::Task<void> setParameters(int baud, int stopBits, int parity) = 0;
    virtual bool isClosed() const = 0;

    // A BLE address opens a bridge; a path opens a serial port or, failing that, the file route.
    // Nothing when the device cannot be opened; transport errors propagate.
    static QCoro::Task<std::unique_ptr<SerialLink>> open(SerialDeviceInfo info, int baud, int parity,
                                                         BleCentral *ble = nullptr);
    static QList<SerialDeviceInfo> listDevices();
    static QCoro::Task<QList<SerialDeviceInfo>> scanBle(BleCentral &ble,
                                                        std::chrono::milliseconds duration = std::chrono::seconds(5));

protected:
    explicit SerialLink(QObject *parent = nullptr);
    void deliverChunk(const QByteArray &chunk);
    void deliverError(const QString &message);
    // After close: drops what is buffered and refuses further deliveries.
    void endInput();
    // Polls `queued` (bytes still in the output queue; 0 or less when empty or unknown) every
    // millisecond until it is empty or `limit` has passed.
    static QCoro::Task<void> waitForEmptyQueue(std::function<int()> queued, std::chrono::milliseconds limit);

private:
    struct Event {
        bool isError;
        QByteArray bytes;
        QString message;
    };
    ChunkHandler _onChunk;
    ErrorHandler _onError;
    QList<Event> _early;
    bool _listened = false;
    bool _ended = false;
};

} // namespace keldra
