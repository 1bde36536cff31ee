#pragma once
// Finding every device on a bus: each slave address (at each baud rate) is asked once for its
// controller code with a short time limit; those that answer are asked for their software
// revision and named by the registry. The scan opens its own link, one baud rate at a time, so
// it holds the port (PortOwners) against the connection while it runs.

#include "link/link_types.h"
#include "link/port_owners.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace keldra {

class BleCentral;
class ControllerRegistry;
class SerialLink;

struct BusScanOptions {
    QList<int> slaves;      // asked in this order
    QList<int> bauds{9600}; // tried in this order
    int parity = 0;         // 0 none, 1 odd, 2 even
    // Per request, counted once the request has left; one attempt. None: scanReplyLimit.
    std::optional<std::chrono::milliseconds> timeout;
};

// What a device may take to start its answer once the request has ended.
inline constexpr std::chrono::milliseconds scanTurnaround{130};

// How long a scan waits for a reply once its request has left the system: the request's own time
// on the line (an adapter may still be sending it), the 3.5 characters of silence that end it
// (1.75 ms above 19200 baud, where the standard fixes it), the longest reply (one register) and
// the device's turnaround. A character is 11 bits with parity, 10 without: our links always use
// 8 data bits and one stop bit. 150 ms at 9600 baud, 285 ms at 1200.
std::chrono::milliseconds scanReplyLimit(int baud, int parity);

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

// How a search ended, and the line that says so: how many of the `total` addresses were asked and
// how many devices answered ("2 devices answered (8 addresses asked)", "Stopped after 12 of 247
// addresses · 1 found", "No address was asked" when the port could not be opened). The window
// shows it under the search, the command line after a stopped or failed one.
enum class BusScanEnd { complete, stopped, failed };
QString busScanEndText(int asked, int total, int found, BusScanEnd end);

// Parses "1-247", "1,3,5-7" into addresses 1…247; nothing when the text is not such a list.
std::optional<QList<int>> parseSlaveList(const QString &text);
// Parses "9600, 19200" into baud rates the bus uses (1200 … 115200), each once, in order; nothing
// when one is not such a rate.
std::optional<QList<int>> parseBaudList(const QString &text);

// How the scan opens a link (tests hand in scripted ones); by default SerialLink::open.
using BusScanLinkOpener =
    std::function<QCoro::Task<std::unique_ptr<SerialLink>>(SerialDeviceInfo device, int baud, int parity)>;

// Runs the scan. Throws ModbusException (transport) when a link cannot be opened or is lost, and
// PortInUse, before anything is opened, when `owners` says another user holds the port (the port
// is held for the scan until it ends); `stop` (when given) is asked before every address and ends
// the scan early with what was found.
QCoro::Task<QList<BusScanHit>> scanBus(SerialDeviceInfo device, BusScanOptions options, const ControllerRegistry &registry,
                                       BusScanProgress progress = {}, std::function<bool()> stop = {},
                                       BleCentral *ble = nullptr, PortOwners *owners = nullptr,
                                       BusScanLinkOpener openLink = {});

} // namespace keldra
