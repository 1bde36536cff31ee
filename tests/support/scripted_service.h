#pragma once
// A bus service whose links are scripted: each connect gets a fresh ScriptedLink that the
// test answers, so the frames on the wire and their timing are exact.

#include "coro_test.h"
#include "modbus_service.h"
#include "scripted_link.h"

#include <gtest/gtest.h>

#include <memory>

namespace keldra::test {

ServiceTimings fastTimings();

class ScriptedServiceTest : public ::testing::Test {
protected:
    void make(ServiceTimings timings = {});
    void connectTo(const SerialDeviceInfo &info = SerialDeviceInfo::desktop(QStringLiteral("/dev/ttyTEST")));
    // Answers reads of holding registers from `registers` (missing ones read 0), echoes writes.
    void answerFrom(QMap<int, quint16> &registers, std::chrono::milliseconds delay = std::chrono::milliseconds(2));
    void TearDown() override;

    // Function codes and start addresses of the frames written so far.
    QList<QPair<int, int>> framesOnTheWire() const;

    std::unique_ptr<ModbusService> service;
    ScriptedLink *link = nullptr;
    int opens = 0;
    bool openRefused = false;
    int notifications = 0;
};

} // namespace keldra::test
