#pragma once
// The line protocol of the control socket. Every command answers one line: "ok" (with a value
// where one is asked for) or "error: " and the reason. The protocol is described in README.md.
// Commands act on one device (its registers, plant, server and history) or on the line that every
// device shares (faults, frame log, speed).

#include "device_model.h"
#include "frame_relay.h"
#include "modbus_server.h"
#include "register_bank.h"
#include "register_history.h"

#include <QString>

#include <vector>

namespace keldra::sim {

// One device of the link, as a command finds it.
struct DeviceTarget {
    int slave;
    QString key; // its model key
    RegisterBank &bank;
    DeviceModel &model;
    ModbusServer &server;
    RegisterHistory &history;
};

struct LinkTarget {
    FrameRelay &relay;
    double &speed;
    std::vector<DeviceTarget> devices; // in the order of the command line
};

// A command for one device names its slave first ("@2 set holding 5 40"); on a link with one
// device it may leave it out.
QString runCommand(const QString &line, LinkTarget &target);

} // namespace keldra::sim
