#pragma once
// One running simulated link: the pseudo-terminal pair the master opens, one pair and libmodbus
// server per device behind it, the relay between them, the control socket, the link, and the
// single poll loop that drives them all together with the plants' clocks.

#include "control_server.h"
#include "frame_relay.h"
#include "map_builder.h"
#include "modbus_server.h"
#include "pty.h"
#include "register_history.h"
#include "sim_options.h"

#include <memory>
#include <optional>
#include <vector>

namespace keldra::sim {

class Simulator {
public:
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Builds the devices and opens everything, ending with the link; false with the reason.
    bool start(QString *error);
    QString controlPath() const { return _control ? _control->path() : QString(); }
    // Runs until stopFd becomes readable (the signal handler's pipe) or the time limit passes.
    void run(int stopFd);

private:
    // One device on the link, with its own terminal pair, server, plant and history.
    struct Unit {
        DeviceSpec spec;
        Device device;
        std::optional<Pty> inner; // libmodbus opens its slave side
        std::unique_ptr<ModbusServer> server;
        RegisterHistory history;
    };

    bool startUnit(Unit &unit, QString *error);
    bool createLink(QString *error);
    void removeLink();
    void recordHistories();

    Options _options;
    std::optional<Pty> _outer; // the user's master opens its slave side through the link
    std::vector<std::unique_ptr<Unit>> _units;
    std::unique_ptr<FrameRelay> _relay;
    std::unique_ptr<ControlServer> _control;
    bool _linked = false;
    double _speed = 1;
};

} // namespace keldra::sim
