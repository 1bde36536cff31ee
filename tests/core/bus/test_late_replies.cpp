// A reply that comes after its request was given up must not be taken for the next request's:
// Modbus RTU replies carry no request number, so a late reply of the same length would show
// another register's value. Found by the fault soak (bench/soak) with replies held back up to the
// read time limit.
#include "coro_test.h"
#include "bus/modbus_service.h"
#include "scripted_link.h"
#include "scripted_service.h"

#include <gtest/gtest.h>

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    bool done = false;
    std::optional<QList<quint16>> words;
    std::optional<QString> error;
    std::chrono::steady_clock::time_point at;
};

QCoro::Task<void> record(QCoro::Task<ModbusResponse> task, Outcome &into) {
    try {
        into.words = (co_await std::move(task)).words;
    } catch (const ModbusException &e) {
        into.error = e.message();
    }
    into.at = std::chrono::steady_clock::now();
    into.done = true;
}

int addressOf(const QByteArray &frame) { return (quint8(frame.at(2)) << 8) | quint8(frame.at(3)); }

class LateReplies : public ScriptedServiceTest {
protected:
    QCoro::Task<ModbusResponse> read(int address) {
        return service->_transact(ModbusRtu::readHoldingRegisters(1, address, 1), 3);
    }
};

struct LateCase {
    const char *name;
    // How register 10 answers each of its two attempts; register 20 answers 222 after 50 ms.
    std::function<void(ScriptedLink &link, int attempt)> answerTen;
};

void PrintTo(const LateCase &c, std::ostream *os) { *os << c.name; }

class LateReply : public LateReplies, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateReply, isNotTakenForTheNextRequestsReply) {
    make(fastTimings()); // 120 ms for a read reply, 60 ms of grace
    connectTo();
    int attemptsAtTen = 0;
    link->responder = [&](const QByteArray &frame) {
        if (addressOf(frame) == 10)
            GetParam().answerTen(*link, attemptsAtTen++);
        else
            link->injectLater(registerReply(1, 3, {222}), 50ms);
    };
    Outcome ten, twenty;
    auto first = record(read(10), ten);
    auto second = record(read(20), twenty); // waits in the queue behind the first
    ASSERT_TRUE(spinUntil([&] { return ten.done && twenty.done; }));
    EXPECT_TRUE(ten.error.has_value());
    EXPECT_EQ(attemptsAtTen, 2);
    EXPECT_EQ(twenty.words, QList<quint16>{222}) << "register 10's late reply was taken for register 20";
}

const LateCase lateCases[] = {
    // The last attempt's reply comes 15 ms after its time limit (a slow device, a busy bridge).
    {"JustAfterTheLastAttemptsLimit",
     [](ScriptedLink &link, int attempt) {
         if (attempt == 1)
             link.injectLater(registerReply(1, 3, {111}), 135ms);
     }},
    // Noise that looks like a reply fails its CRC; the real reply's bytes follow in a later read.
    {"TheRestOfAReplyAfterADamagedFrame",
     [](ScriptedLink &link, int) {
         QByteArray damaged = registerReply(1, 3, {5});
         damaged[damaged.size() - 1] = char(damaged.at(damaged.size() - 1) ^ 0x5A);
         link.injectLater(damaged, 5ms);
         link.injectLater(registerReply(1, 3, {111}), 40ms);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, LateReply, ::testing::ValuesIn(lateCases),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(LateReplies, theNextFrameWaitsForTheLineToSettleButTheCallerHearsAtOnce) {
    make(fastTimings());
    connectTo();
    link->responder = [&](const QByteArray &frame) {
        if (addressOf(frame) == 20)
            link->injectLater(registerReply(1, 3, {222}), 5ms);
    };
    Outcome ten, twenty;
    auto first = record(read(10), ten);
    auto second = record(read(20), twenty);
    ASSERT_TRUE(spinUntil([&] { return ten.done && twenty.done; }));
    EXPECT_EQ(ten.error, QStringLiteral("Timeout"));
    ASSERT_EQ(link->writes.size(), 3);
    // Two attempts and one grace wait, as always, until the caller hears; then the grace time
    // again before the next frame (timers may fire a few milliseconds early).
    EXPECT_LT(ten.at, link->writes[2].at);
    EXPECT_GE(link->writes[2].at - ten.at, 50ms);
    EXPECT_EQ(twenty.words, QList<quint16>{222});
}

} // namespace
