#pragma once
// `keldra serve --config FILE`: the gateway itself. One adapter, every slave of the configuration
// watched by the site monitor, recorded into the history, and published to the broker: a retained
// state per slave, events through the history database's queue, commands through the one write
// path. Runs until SIGTERM or SIGINT.

#include "cli_command.h"

#include "gateway_config.h"

namespace keldra {
class ControllerRegistry;
}

namespace keldra::cli {

// The configuration has been checked (parseGatewayConfig, checkConfigFiles). The exit status: 0
// after a stop asked for, 1 when the gateway could not start.
int runGateway(const Command &command, ControllerRegistry &registry, const mqtt::GatewayConfig &config);

} // namespace keldra::cli
