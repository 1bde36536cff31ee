#pragma once
// The short read that keeps a watched slave current: its live-state registers in as few blocks
// as lie close together, decoded into a DashboardData as the full poll cycle decodes them.

#include "bus/dashboard_data.h"
#include "catalogue/register_metadata.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace keldra {

class ModbusService;

struct RegisterBlock {
    RegSpace space = RegSpace::holding;
    int start = 0;
    int count = 0;
    bool operator==(const RegisterBlock &) const = default;
};

// Addresses gathered into blocks no longer than `maxSpan` registers, in address order. A gap is
// read along only when every register in it is `readable` (a device may refuse a block that
// covers a register it does not have); without the test every gap is.
QList<RegisterBlock> blocksFor(RegSpace space, QList<int> addrs, int maxSpan,
                               const std::function<bool(int addr)> &readable = {});

// What one slave's overview needs to go on between reads.
struct OverviewBook {
    bool resolutionKnown = false;
    int asksSinceResolution = 0;
    QList<RegisterBlock> refusedBlocks; // read register by register instead
    std::optional<FloatOrder> floatOrder;
    int inputShift = 0;
};

// How an overview read went: transactions asked and answered; answered == 0 is a miss.
struct OverviewOutcome {
    int asks = 0;
    int answers = 0;
    // Every block answered (or refused). A read that went silent after its first blocks leaves the
    // values as they were: a mix of new and old words would show old ones (an alarm word, say) as
    // current.
    bool complete = false;
    bool answered() const { return answers > 0; }
};

// Reads and decodes one slave's overview into `d` (whose model is set). Throws ModbusException
// only when the link went away; a slave that does not answer ends the read at once.
QCoro::Task<OverviewOutcome> readOverview(ModbusService &service, int slave, DashboardData &d, OverviewBook &book);

// Asks a slave for its controller code and software revision (the detection reads).
struct SlaveDetection {
    OverviewOutcome outcome;
    std::optional<int> code;
    std::optional<int> revision;
    QString model;
};
QCoro::Task<SlaveDetection> detectSlave(ModbusService &service, int slave);

} // namespace keldra
