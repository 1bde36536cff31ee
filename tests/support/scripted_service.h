#pragma once
// A bus service whose links are scripted: each connect gets a fresh ScriptedLink that the
// test answers, so the frames on the wire and their timing are exact.

#include "catalogue/controller_registry.h"
#include "coro_test.h"
#include "bus/modbus_service.h"
#include "scripted_link.h"

#include <gtest/gtest.h>

#include <QSet>

#include <memory>

namespace keldra::test {

ServiceTimings fastTimings();

class ScriptedServiceTest : public ::testing::Test {
protected:
    void make(ServiceTimings timings = {});
    void connectTo(const SerialDeviceInfo &info = SerialDeviceInfo::desktop(QStringLiteral("/dev/ttyTEST")));
    // Answers reads of holding registers from `registers` (missing ones read 0), echoes writes.
    // Every new link starts with this responder, so detection at connect is answered.
    void answerFrom(QMap<int, quint16> &map, std::chrono::milliseconds delay = std::chrono::milliseconds(2));
    void TearDown() override;

    // Function codes and start addresses of the frames written so far.
    QList<QPair<int, int>> framesOnTheWire() const;

    ControllerRegistry registry;
    std::unique_ptr<ModbusService> service;
    QMap<int, quint16> registers; // holding registers of the scripted device
    QMap<int, quint16> inputs;    // its input registers
    QSet<int> refused;            // addresses it answers with an exception …
    int refusalCode = 2;          // … of this code
    QMap<int, bool> coils;        // its coils, by coil number (from 1)
    // Polling is off unless a test turns it on, so the frames on the wire are the test's own.
    bool polling = false;
    ScriptedLink *link = nullptr;
    int opens = 0;
    bool openRefused = false;
    int notifications = 0;
};

} // namespace keldra::test
