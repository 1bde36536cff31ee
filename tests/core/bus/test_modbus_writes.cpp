// Verified writes and coil switching, with the frames on the wire checked one by one.
#include "scripted_service.h"

#include <gtest/gtest.h>

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

constexpr QPair<int, int> writeOf(int addr) { return {6, addr}; }
constexpr QPair<int, int> readOf(int addr) { return {3, addr}; }

class WriteTest : public ScriptedServiceTest {
protected:
    void SetUp() override {
        make(fastTimings());
        connectTo();
    }
    // Answers from the map, but loses the replies to the first `lose` writes; `lands` says
    // whether a lost write still reached the register.
    void answerLosingWrites(int lose, bool lands) {
        link->responder = [this, lose, lands](const QByteArray &frame) mutable {
            const int function = quint8(frame.at(1));
            const int addr = (quint8(frame.at(2)) << 8) | quint8(frame.at(3));
            const int value = (quint8(frame.at(4)) << 8) | quint8(frame.at(5));
            if (function == 6) {
                if (lose > 0) {
                    --lose;
                    if (lands)
                        registers[addr] = quint16(value);
                    return;
                }
                registers[addr] = quint16(value);
                link->injectLater(frame, 2ms);
            } else if (function == 3) {
                link->injectLater(registerReply(1, 3, {registers.value(addr)}), 2ms);
            }
        };
    }
    QString failureOf(QCoro::Task<void> task) {
        try {
            runTask(std::move(task));
        } catch (const ModbusException &e) {
            return e.message();
        }
        return {};
    }
};

TEST_F(WriteTest, ReadOnlySendsNothing) {
    EXPECT_EQ(failureOf(service->writeRegister(30, 5)),
              QStringLiteral("Read-only mode is on — enable writes in Settings first"));
    EXPECT_EQ(failureOf(service->writeCoil(2, true)),
              QStringLiteral("Read-only mode is on — enable writes in Settings first"));
    EXPECT_TRUE(link->writes.isEmpty());
}

TEST_F(WriteTest, ALostReplyIsSettledByReadingTheRegisterBack) {
    struct Case {
        const char *label;
        int lose;
        bool lands;
        QList<QPair<int, int>> frames;
        QString error;
    };
    const QList<Case> cases = {
        {"answered at once", 0, true, {writeOf(30)}, {}},
        {"reply lost, value landed: no second write", 1, true, {writeOf(30), readOf(30)}, {}},
        {"reply lost, old value: exactly one more write", 1, false, {writeOf(30), readOf(30), writeOf(30)}, {}},
        {"both lost and never landed", 2, false, {writeOf(30), readOf(30), writeOf(30), readOf(30)},
         QStringLiteral("Timeout")},
        {"second reply lost but landed", 2, true, {writeOf(30), readOf(30)}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        runTask(service->disconnect());
        connectTo();
        service->setReadOnly(false);
        registers = {{30, 1}};
        link->writes.clear();
        answerLosingWrites(c.lose, c.lands);
        EXPECT_EQ(failureOf(service->writeRegister(30, 355)), c.error);
        EXPECT_EQ(framesOnTheWire(), c.frames);
        if (c.error.isEmpty()) {
            EXPECT_EQ(registers.value(30), 355);
        }
    }
}

TEST_F(WriteTest, ARefusedWriteIsNeverRepeated) {
    service->setReadOnly(false);
    link->responder = [this](const QByteArray &) { link->injectLater(exceptionReply(1, 6, 3), 2ms); };
    EXPECT_EQ(failureOf(service->writeRegister(30, 9999)), QStringLiteral("Slave exception: Illegal data value"));
    EXPECT_EQ(framesOnTheWire(), (QList<QPair<int, int>>{writeOf(30)}));
}

TEST_F(WriteTest, MultiWordValuesGoMostSignificantWordFirst) {
    service->setReadOnly(false);
    answerFrom(registers);
    runTask(service->writeRegisters(10, 120000, 2));
    EXPECT_EQ(framesOnTheWire(), (QList<QPair<int, int>>{writeOf(10), writeOf(11)}));
    EXPECT_EQ(registers.value(10), 1);
    EXPECT_EQ(registers.value(11), 54464);
}

TEST_F(WriteTest, AShortReplyIsAnError) {
    link->responder = [this](const QByteArray &) { link->injectLater(registerReply(1, 3, {1}), 2ms); };
    try {
        runTask(service->readRegisters(0, 2));
        FAIL() << "a short reply was accepted";
    } catch (const ModbusException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Short response"));
        EXPECT_EQ(e.fault(), ModbusFault::transport);
    }
}

TEST_F(WriteTest, ACoilRefusedWithCode3IsSwitchedWithTheOtherOnValueUntilDisconnect) {
    service->setReadOnly(false);
    QList<int> values;
    link->responder = [&](const QByteArray &frame) {
        const int value = (quint8(frame.at(4)) << 8) | quint8(frame.at(5));
        values.append(value);
        link->injectLater(value == 0xFF00 ? exceptionReply(1, 5, 3) : frame, 2ms);
    };
    runTask(service->writeCoil(6, true));
    EXPECT_EQ(values, (QList<int>{0xFF00, 0x0001}));
    EXPECT_EQ(service->coilOnValue(), 0x0001);
    EXPECT_TRUE(service->coilStates().value(6));
    EXPECT_EQ(quint8(link->writes.first().bytes.at(3)), 5); // coil 6 is address 5 on the wire

    runTask(service->writeCoil(6, true));
    runTask(service->writeCoil(6, false));
    EXPECT_EQ(values, (QList<int>{0xFF00, 0x0001, 0x0001, 0x0000}));

    runTask(service->disconnect());
    EXPECT_EQ(service->coilOnValue(), 0xFF00);
    EXPECT_TRUE(service->coilStates().isEmpty());
}

TEST_F(WriteTest, OtherCoilRefusalsAreReportedAsThey) {
    service->setReadOnly(false);
    link->responder = [this](const QByteArray &) { link->injectLater(exceptionReply(1, 5, 2), 2ms); };
    EXPECT_EQ(failureOf(service->writeCoil(2, true)), QStringLiteral("Slave exception: Illegal data address"));
    EXPECT_EQ(link->writes.size(), 1);
    EXPECT_FALSE(service->coilStates().contains(2));
}

TEST_F(WriteTest, ReadCoilsStoresTheAskedBitsByCoilNumber) {
    link->responder = [this](const QByteArray &) {
        QByteArray reply = QByteArray::fromHex("01010115");
        reply.append(2, '\0');
        link->injectLater(ModbusRtu::withCrc(reply), 2ms);
    };
    const auto bits = runTask(service->readCoils(2, 5));
    EXPECT_EQ(bits, (QList<bool>{true, false, true, false, true}));
    EXPECT_EQ(service->coilStates(), (QMap<int, bool>{{2, true}, {3, false}, {4, true}, {5, false}, {6, true}}));
    EXPECT_EQ(quint8(link->writes.first().bytes.at(3)), 1); // first coil 2 is address 1
}

} // namespace
