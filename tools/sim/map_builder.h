#pragma once
// Builds the simulated device of a model: its register map from the built-in tables (definitions,
// identity registers, the live registers of the hardware profile and the family), every register
// holding a valid value, and the behaviour that moves the live ones.

#include "device_model.h"
#include "register_bank.h"
#include "sim_options.h"

#include <memory>

namespace keldra::sim {

struct Device {
    std::unique_ptr<RegisterBank> bank;
    std::unique_ptr<DeviceModel> model;
};

// The first detection code of the model (the value of holding register 2).
int detectionCodeOf(const QString &model);
// Holding register of the software revision: 0 on the scanners, 1 on everything else.
int revisionRegisterOf(const QString &model);

// The device at spec, with the line options (baud rate, the meters' float order and shift).
Device buildDevice(const DeviceSpec &spec, const Options &options);

} // namespace keldra::sim
