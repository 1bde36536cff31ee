#pragma once
// The program's objects for a widget test: a registry and a bridge store in a private folder,
// one bus service, and helpers to connect it to a real Modbus slave on a pseudo-terminal.

#include "catalogue/controller_registry.h"
#include "link/known_bridges.h"
#include "bus/modbus_service.h"
#include "shell/home_screen.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace keldra::test {

class ModbusTestSlave;

// The tab page of that kind, put on screen as a tap on its tab does (a page off screen waits
// with what it showed until it is shown), or nullptr when the model has no such tab.
QWidget *showTab(HomeScreen &home, PageKind kind);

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
