#pragma once
// The program's objects for a widget test: a registry and a bridge store in a private folder,
// one bus service, and helpers to connect it to a real Modbus slave on a pseudo-terminal.

#include "catalogue/controller_registry.h"
#include "link/known_bridges.h"
#include "bus/modbus_service.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace keldra::test {

class ModbusTestSlave;

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override;
    // The service is disconnected before it goes away.
    void TearDown() override;

    // A slave that answers as the model: its controller code sits in register 40003.
    std::unique_ptr<ModbusTestSlave> slaveFor(const QString &model);
    static int detectionCode(const QString &model);

    QTemporaryDir dir;
    std::unique_ptr<ControllerRegistry> registry;
    std::unique_ptr<KnownBridges> bridges;
    std::unique_ptr<ModbusService> service;
};

} // namespace keldra::test
