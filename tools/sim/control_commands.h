#pragma once
// The line protocol of the control socket. Every command answers one line: "ok" (with a value
// where one is asked for) or "error: " and the reason. The protocol is described in README.md.

#include "device_model.h"
#include "frame_relay.h"
#include "modbus_server.h"
#include "register_bank.h"
#include "register_history.h"

#include <QString>

namespace keldra::sim {

struct ControlTarget {
    RegisterBank &bank;
    DeviceModel &model;
    FrameRelay &relay;
    ModbusServer &server;
    double &speed;
    RegisterHistory &history;
};

QString runCommand(const QString &line, ControlTarget &target);

} // namespace keldra::sim
