#pragma once
// Several simulated devices on one bus: the program opens one end of a socat pair; what it sends
// reaches every device's terminal, and what any device answers comes back. Devices answer only
// their own slave address, as on a real RS-485 line.

#include "pty_pair.h"

#include <QList>
#include <QSocketNotifier>
#include <QString>

#include <memory>

namespace keldra::test {

class BusJoin {
public:
    explicit BusJoin(const QStringList &devicePaths);
    ~BusJoin();
    BusJoin(const BusJoin &) = delete;
    BusJoin &operator=(const BusJoin &) = delete;

    bool isReady() const { return _ready; }
    // The end the program opens.
    QString path() const { return _pair.left(); }

private:
    struct End {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
    };
    void _forward(int from);

    PtyPair _pair;
    End _master;
    QList<std::shared_ptr<End>> _devices;
    bool _ready = false;
};

} // namespace keldra::test
