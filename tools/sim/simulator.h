#pragma once
// One running simulated device: the two pseudo-terminal pairs with the relay between them,
// libmodbus's server, the control socket, the link, and the single poll loop that drives them all
// together with the plant's clock.

#include "control_server.h"
#include "frame_relay.h"
#include "map_builder.h"
#include "modbus_server.h"
#include "pty.h"
#include "register_history.h"
#include "sim_options.h"

#include <memory>
#include <optional>

namespace keldra::sim {

class Simulator {
public:
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Builds the device and opens everything, ending with the link; false with the reason.
    bool start(QString *error);
    QString controlPath() const { return _control ? _control->path() : QString(); }
    // Runs until stopFd becomes readable (the signal handler's pipe) or the time limit passes.
    void run(int stopFd);

private:
    bool createLink(QString *error);
    void removeLink();

    Options _options;
    Device _device;
    std::optional<Pty> _outer; // the user's master opens its slave side through the link
    std::optional<Pty> _inner; // libmodbus opens its slave side
    std::unique_ptr<ModbusServer> _server;
    std::unique_ptr<FrameRelay> _relay;
    std::unique_ptr<ControlServer> _control;
    RegisterHistory _history;
    bool _linked = false;
    double _speed = 1;
};

} // namespace keldra::sim
