#pragma once
// Finding every device on a bus: each slave address (at each baud rate) is asked once for its
// controller code with a short time limit; those that answer are asked for their software
// revision and named by the registry. The scan opens its own link, one baud rate at a time, so
// the bus service must not be connected to that port meanwhile.

#include "link/link_types.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace keldra {

class BleCentral;
class ControllerRegistry;

struct BusScanOptions {
    QList<int> slaves;                       // asked in this order
    QList<int> bauds{9600};                  // tried in this order
    int parity = 0;                          // 0 none, 1 odd, 2 even
    std::chrono::milliseconds timeout{150};  // per request; one attempt
};

struct BusScanHit {
    int slave = 0;
    int baud = 0;
    std::optional<int> code;      // the controller code (40003), absent when the device refused the read
    QString model;                // the registry's model for the code; empty when none claims it
    std::optional<int> revision;  // 40002 (40001 for scanners)
    bool operator==(const BusScanHit &) const = default;
};

// done/total count the addresses asked so far over all baud rates; hit is the device that
// answered this step, or null.
using BusScanProgress = std::function<void(int done, int total, const BusScanHit *hit)>;

// Parses "1-247", "1,3,5-7" into addresses 1…247; nothing when the text is not such a list.
std::optional<QList<int>> parseSlaveList(const QString &text);
// Parses "9600, 19200" into baud rates the bus uses (1200 … 115200), each once, in order; nothing
// when one is not such a rate.
std::optional<QList<int>> parseBaudList(const QString &text);

// Runs the scan. Throws ModbusException (transport) when a link cannot be opened or is lost;
// `stop` (when given) is asked before every address and ends the scan early with what was found.
QCoro::Task<QList<BusScanHit>> scanBus(SerialDeviceInfo device, BusScanOptions options, const ControllerRegistry &registry,
                                       BusScanProgress progress = {}, std::function<bool()> stop = {},
                                       BleCentral *ble = nullptr);

} // namespace keldra
