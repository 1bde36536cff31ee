// The transaction queue and the connection life cycle, against a scripted link whose far
// end is the test, so that timing and the order of frames on the wire are exact.
#include "coro_test.h"
#include "bus/modbus_service.h"
#include "scripted_link.h"
#include "scripted_service.h"

#include <gtest/gtest.h>

#include <ostream>

// Checks how ModbusService orders, times, repeats and fails frames, and what connecting, losing a
// link and disconnecting leave behind. The usual round is make(), connectTo(), then a responder on
// the link. That order matters because a responder belongs to one link and a new connection opens
// another. read() and write() hand raw frames to the service's queue, record() turns the result or
// exception into an Outcome, and spinUntil() runs the event loop until it is done. PrintTo must
// stay in the global namespace, where QString lives, for gtest to find it by argument-dependent
// lookup and print readable text on a failure.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

// What one transaction came to. After record() has finished, either response is set, or error and
// fault are set together. While done is false an empty error only means that nothing has happened
// yet, so tests wait for done first.
struct Outcome {
    bool done = false;
    std::optional<ModbusResponse> response;
    std::optional<QString> error;
    std::optional<ModbusFault> fault;
};

// Lets a test hold several transactions open at once and look at their failures afterwards, which
// a thrown exception would not allow. The coroutine writes through a reference, so the Outcome has
// to outlive it: declare it before the task. Only ModbusException is caught; anything else escapes
// and leaves done false, which shows up as a spinUntil() that runs out.
QCoro::Task<void> record(QCoro::Task<ModbusResponse> task, Outcome &into) {
    try {
        into.response = co_await std::move(task);
    } catch (const ModbusException &e) {
        into.error = e.message();
        into.fault = e.fault();
    }
    // Set last and on both paths, so a true flag means the other fields are final.
    into.done = true;
}

// Adds a simple answering device and raw one-frame requests to the scripted fixture. The requests
// go straight to _transact() and are addressed to slave 1, the service's default, so they do not
// suit a test that changes the slave.
class ServiceTest : public ScriptedServiceTest {
protected:
    // Answers every read with one word and echoes every write, after a delay.
    void answerEverything(std::chrono::milliseconds delay, quint16 word = 7) {
        // Installed on the current link only; after another connectTo() it has to be called again.
        // The reply is scheduled, not delivered at once, so the frame stays on the wire for the
        // given delay and other jobs can pile up behind it.
        link->responder = [this, delay, word](const QByteArray &frame) {
            const int function = quint8(frame.at(1));
            // The normal Modbus reply to a single register or coil write is the request itself, so
            // the unchanged frame, checksum included, is a valid answer.
            link->injectLater(function == 3 ? registerReply(1, 3, {word}) : frame, delay);
        };
    }
    // Leaves the remaining arguments of _transact() at their defaults. With those a read that gets
    // no answer is sent a second time, as the silence case further down shows.
    QCoro::Task<ModbusResponse> read(int address) {
        return service->_transact(ModbusRtu::readHoldingRegisters(1, address, 1), 3);
    }
    // A raw write frame for the connected device, with writes switched on.
    QCoro::Task<ModbusResponse> write(int address, int value) {
        // A new service is read-only, so writing has to be allowed first. It stays allowed for the
        // rest of the test.
        service->setReadOnly(false);
        // The identity is taken when the write is asked for, not when its frame leaves the queue,
        // so call this only after connecting.
        return service->_transact(ModbusRtu::writeSingleRegister(1, address, value), 6, 0, std::nullopt,
                                  service->identity());
    }
};

TEST_F(ServiceTest, DefaultsOfANewService) {
    const ServiceTimings t;
    EXPECT_EQ(t.readReply, 700ms);
    EXPECT_EQ(t.writeReply, 1800ms);
    EXPECT_EQ(t.grace, 250ms);
    EXPECT_EQ(t.pause, 50ms);
    EXPECT_EQ(t.drainWait, 2000ms);
    EXPECT_EQ(t.pollPeriod, 3000ms);

    // A service as the program creates it (the fixture switches polling off).
    const ModbusService fresh(registry);
    EXPECT_EQ(fresh.state(), LinkState::disconnected);
    EXPECT_EQ(fresh.status(), QStringLiteral("Disconnected"));
    EXPECT_EQ(fresh.connectionLabel(), QStringLiteral("NOT CONNECTED"));
    EXPECT_TRUE(fresh.readOnly());
    EXPECT_EQ(fresh.slaveId(), 1);
    EXPECT_EQ(fresh.baud(), 9600);
    EXPECT_EQ(fresh.parity(), 0);
    EXPECT_EQ(fresh.stopBits(), 1);
    // The same three seconds as the 3000 ms pollPeriod above; the two defaults have to agree.
    EXPECT_EQ(fresh.pollSeconds(), 3);
    EXPECT_EQ(fresh.modelOverride(), QStringLiteral("auto"));
    EXPECT_TRUE(fresh.continuousRead());
    // The value Modbus defines for switching a coil on with function 5.
    EXPECT_EQ(fresh.coilOnValue(), 0xFF00);
    EXPECT_EQ(fresh.dashboard().model, QStringLiteral("Keldra 4410"));
    EXPECT_DOUBLE_EQ(fresh.dashboard().tempScale, 0.1);
}

// One read is on the wire, four more wait, then two writes arrive. The writes go ahead of the four
// reads but cannot recall the first one, and neither kind is reordered within itself.
TEST_F(ServiceTest, WritesOvertakeWaitingReadsButNotTheFrameOnTheWireAndKeepTheirOrder) {
    make(fastTimings());
    connectTo();
    answerEverything(10ms);
    Outcome outcomes[7];
    std::vector<QCoro::Task<void>> running;
    running.push_back(record(read(100), outcomes[0]));
    // The task runs up to its first real wait as soon as it is created, with no turn of the event
    // loop. The test depends on this: if read 100 were still waiting, the writes would overtake it
    // too.
    ASSERT_EQ(link->writes.size(), 1); // the first read is on the wire at once
    for (int i = 1; i < 5; ++i)
        running.push_back(record(read(100 + i), outcomes[i]));
    running.push_back(record(write(200, 1), outcomes[5]));
    // A coil switch is a write as well.
    running.push_back(record(service->_transact(ModbusRtu::writeSingleCoil(1, 201, true), 5, 0, std::nullopt,
                                                service->identity()),
                             outcomes[6]));
    ASSERT_TRUE(spinUntil([&] { return std::all_of(std::begin(outcomes), std::end(outcomes), [](auto &o) { return o.done; }); }));

    QList<int> order;
    // Bytes 2 and 3 hold the address, high byte first, in register reads, register writes and coil
    // writes alike. Address 200 arrives as 00 C8, and (0x00 << 8) | 0xC8 gives 200 again.
    for (const auto &w : link->writes)
        order.append((quint8(w.bytes.at(2)) << 8) | quint8(w.bytes.at(3)));
    EXPECT_EQ(order, (QList<int>{100, 200, 201, 101, 102, 103, 104}));
    // The text after << is evaluated only when the check fails, that is when error holds a value,
    // so the dereference never meets an empty optional.
    for (const auto &o : outcomes)
        EXPECT_FALSE(o.error) << o.error->toStdString();
}

TEST_F(ServiceTest, ALateReplyCompletesDuringTheGraceWaitWithoutASecondFrame) {
    make(); // the program's own limits: 700 ms, then 250 ms of grace
    connectTo();
    // 800 ms is past the 700 ms read limit but before 950 ms, where the grace ends.
    answerEverything(800ms, 114);
    const auto response = runTask(read(2));
    EXPECT_EQ(response.words, QList<quint16>{114});
    EXPECT_EQ(link->writes.size(), 1);
}

// The limits put the end of the first attempt at 100 + 300 = 400 ms. A reply after 250 ms still
// counts and one frame is enough; a reply due after 600 ms is too late, so a second frame goes out
// and its own reply is the one returned.
TEST_F(ServiceTest, TheGraceWaitTakesALateReplyOnlyWithinItsTime) {
    ServiceTimings timings = fastTimings();
    timings.readReply = 100ms;
    timings.grace = 300ms;
    struct Case {
        const char *label;
        std::chrono::milliseconds firstReplyAfter;
        qsizetype frames;
        quint16 word; // the reply to attempt n carries n
    };
    const Case cases[] = {
        {"between the limit and the end of the grace", 250ms, 1, 1},
        {"after the grace", 600ms, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        make(timings);
        connectTo();
        int attempt = 0;
        link->responder = [&](const QByteArray &) {
            ++attempt;
            // Numbering the replies shows which attempt was answered: word 1 can only come from
            // the first frame, word 2 only from the second.
            link->injectLater(registerReply(1, 3, {quint16(attempt)}), attempt == 1 ? c.firstReplyAfter : 5ms);
        };
        EXPECT_EQ(runTask(read(2)).words, QList<quint16>{c.word});
        EXPECT_EQ(link->writes.size(), c.frames);
        // The responder holds references to this round's locals, so its link has to go before they
        // do.
        runTask(service->disconnect());
    }
}

TEST_F(ServiceTest, ACrcMismatchPausesThenSendsTheFrameAgain) {
    // A damaged exception reply is damaged like any other: noise on the line is retried, and is
    // not taken for the device refusing the request.
    const QByteArray damaged[] = {registerReply(1, 3, {42}), exceptionReply(1, 3, 2)};
    for (QByteArray first : damaged) {
        SCOPED_TRACE(first.toHex().toStdString());
        // Changes only the last checksum byte. XOR with a nonzero value always alters it, while
        // the slave, function and data still look right, so nothing but the checksum can give the
        // damage away.
        first[first.size() - 1] = char(first.at(first.size() - 1) ^ 0x5A);
        make(fastTimings());
        connectTo();
        int replies = 0;
        link->responder = [&](const QByteArray &) {
            link->injectLater(replies++ == 0 ? first : registerReply(1, 3, {42}), 5ms);
        };
        const auto response = runTask(read(2));
        EXPECT_EQ(response.words, QList<quint16>{42});
        ASSERT_EQ(link->writes.size(), 2);
        // The retry has to be the same request byte for byte, not a newly built one.
        EXPECT_EQ(link->writes[0].bytes, link->writes[1].bytes);
        // Reply after 5 ms, then the 50 ms pause (timers may fire a little early).
        EXPECT_GE(link->writes[1].at - link->writes[0].at, 50ms);
        runTask(service->disconnect());
    }
}

TEST_F(ServiceTest, WritesWaitTheWriteLimitAndReadsTheReadLimit) {
    // A device that takes longer than the read limit but less than the write limit to answer,
    // as a coil switching a contactor does: the write is done, the read has timed out.
    ServiceTimings timings = fastTimings();
    timings.readReply = 100ms;
    timings.writeReply = 500ms;
    struct Case {
        const char *label;
        QByteArray frame;
        int function;
        std::optional<QString> error;
    };
    // The device answers after 250 ms: later than the 100 ms read limit, well before the 500 ms
    // write limit. The same delay therefore succeeds for the two writes and fails for the read.
    const Case cases[] = {
        {"coil switch", ModbusRtu::writeSingleCoil(1, 4, true), 5, std::nullopt},
        {"register write", ModbusRtu::writeSingleRegister(1, 30, 45), 6, std::nullopt},
        {"register read", ModbusRtu::readHoldingRegisters(1, 30, 1), 3, QStringLiteral("Timeout")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        make(timings);
        connectTo();
        link->responder = [this](const QByteArray &frame) {
            const int function = quint8(frame.at(1));
            link->injectLater(function == 3 ? registerReply(1, 3, {45}) : frame, 250ms);
        };
        service->setReadOnly(false);
        Outcome o;
        // The third argument is 0 here, and a single frame is expected in each case, the timed-out
        // read included. read() leaves that argument out and sends two frames on silence.
        auto t = record(service->_transact(c.frame, c.function, 0, std::nullopt, service->identity()), o);
        ASSERT_TRUE(spinUntil([&] { return o.done; }));
        // Compares optionals, so an empty expectation also proves that the transaction raised no
        // error.
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(link->writes.size(), 1);
        runTask(service->disconnect());
    }
}

// An exception reply with a good checksum is the device's answer, and asking again would not
// change it: one frame. Silence and damaged replies may be chance, so they get a second attempt
// before the failure is reported. The fault tells callers which of these it was, apart from the
// message text.
TEST_F(ServiceTest, FailuresOfAWholeTransaction) {
    struct Case {
        const char *label;
        // Scripts the far end. It is called after connecting, because the link it receives does
        // not exist before that.
        std::function<void(ScriptedLink &)> peer;
        int frames;
        QString message;
        ModbusFault fault;
    };
    const QList<Case> cases = {
        {"exception reply is never repeated",
         [](ScriptedLink &l) { l.responder = [&l](const QByteArray &) { l.injectLater(exceptionReply(1, 3, 2), 5ms); }; },
         1, QStringLiteral("Slave exception: Illegal data address"), ModbusFault::refused},
        {"silence gives Timeout after two attempts", [](ScriptedLink &l) { l.responder = nullptr; }, 2,
         QStringLiteral("Timeout"),
         ModbusFault::timedOut},
        {"bad CRC twice gives the CRC error",
         [](ScriptedLink &l) {
             l.responder = [&l](const QByteArray &) {
                 QByteArray r = registerReply(1, 3, {1});
                 // Byte 3 is the high byte of the data word, after slave, function and byte count.
                 // The word turns from 0x0001 into 0x0101 while the checksum still belongs to the
                 // old one.
                 r[3] = char(r.at(3) ^ 1);
                 l.injectLater(r, 5ms);
             };
         },
         2, QStringLiteral("CRC mismatch"), ModbusFault::transport},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        make(fastTimings());
        connectTo();
        c.peer(*link);
        Outcome o;
        auto t = record(read(2), o);
        ASSERT_TRUE(spinUntil([&] { return o.done; }));
        EXPECT_EQ(o.error, c.message);
        EXPECT_EQ(o.fault, c.fault);
        EXPECT_EQ(link->writes.size(), c.frames);
        runTask(service->disconnect());
    }
}

TEST_F(ServiceTest, BytesThatArriveWithNoRequestOnTheWireAreDroppedAtTheNextRequest) {
    make(fastTimings());
    connectTo();
    // Slave, function and length all fit the read that follows, so only its time of arrival marks
    // it as stale. If it were kept, the read would return 999 instead of 114.
    link->inject(registerReply(1, 3, {999})); // a stale, valid-looking reply
    // Gives the service a chance to take the bytes in before any request is out.
    keldra::test::spinFor(10ms);
    answerEverything(5ms, 114);
    EXPECT_EQ(runTask(read(2)).words, QList<quint16>{114});
}

TEST_F(ServiceTest, DisconnectFailsTheFrameOnTheWireAndEveryWaitingJob) {
    make(); // long limits: nothing would finish by itself
    connectTo();
    Outcome outcomes[4];
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < 4; ++i)
        running.push_back(record(read(i), outcomes[i]));
    // One read is on the wire and three are queued, so both ways of failing are covered below.
    EXPECT_EQ(link->writes.size(), 1);
    const auto closes = link->closeCalls;
    runTask(service->disconnect());
    // The link is closed and gone now; only its close count outlives it.
    EXPECT_EQ(*closes, 1);
    // There is no waiting in between: once disconnect() has finished, all four callers must
    // already have been told.
    for (const auto &o : outcomes) {
        EXPECT_TRUE(o.done);
        EXPECT_EQ(o.error, QStringLiteral("Disconnected"));
        EXPECT_EQ(o.fault, ModbusFault::transport);
    }
}

// Two calls overlap and a third comes when everything is closed. All must complete, and the link
// may be closed only once.
TEST_F(ServiceTest, DisconnectsInARowAndAtOnceCloseTheLinkOnce) {
    make();
    connectTo();
    const auto closes = link->closeCalls;
    std::vector<QCoro::Task<void>> running;
    bool a = false, b = false;
    // A named lambda, because a coroutine lambda reaches its captures through the closure object,
    // which must still exist when the coroutine resumes.
    auto both = [&](bool &flag) -> QCoro::Task<void> {
        co_await service->disconnect();
        flag = true;
    };
    running.push_back(both(a));
    running.push_back(both(b));
    ASSERT_TRUE(spinUntil([&] { return a && b; }));
    runTask(service->disconnect());
    EXPECT_EQ(*closes, 1);
    EXPECT_EQ(service->state(), LinkState::disconnected);
    EXPECT_FALSE(service->hasLink());
}

TEST_F(ServiceTest, TransactionWithoutALink) {
    make();
    Outcome o;
    auto t = record(read(2), o);
    ASSERT_TRUE(spinUntil([&] { return o.done; }));
    EXPECT_EQ(o.error, QStringLiteral("Not connected"));
    // Nothing was sent, so this counts as a transport fault and not as a timeout.
    EXPECT_EQ(o.fault, ModbusFault::transport);
}

TEST_F(ServiceTest, RetryLastAttemptBeforeAnyConnectDoesNothing) {
    make();
    // Cleared after make(), so that only notifications caused by the retry itself would be
    // counted.
    notifications = 0;
    EXPECT_FALSE(runTask(service->retryLastAttempt()));
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(service->status(), QStringLiteral("Disconnected"));
}

TEST_F(ServiceTest, LinkLossReportsTheTransportAndTheNextConnectClearsIt) {
    struct Case {
        SerialDeviceInfo info;
        QString status;
        QString label;
    };
    const Case cases[] = {
        {SerialDeviceInfo::desktop(QStringLiteral("/dev/ttyUSB0")),
         QStringLiteral("USB adapter disconnected — check the cable"), QStringLiteral("ADAPTER DISCONNECTED")},
        {SerialDeviceInfo::knownWinBluetooth(QStringLiteral("AA:BB"), QStringLiteral("Bridge")),
         QStringLiteral("Bluetooth bridge disconnected — check it is powered and in range"),
         QStringLiteral("BRIDGE DISCONNECTED")},
    };
    for (const auto &c : cases) {
        make();
        connectTo(c.info);
        EXPECT_EQ(service->connectionLabel(), QStringLiteral("CONNECTED"));
        // The system's error text does not reach the user: status and label are worded by the
        // transport the link was opened with.
        link->lose(QStringLiteral("Input/output error"));
        // Losing the link is not complete until the state has changed and the link has been
        // dropped, so both are awaited.
        ASSERT_TRUE(spinUntil([&] { return service->state() == LinkState::disconnected && !service->hasLink(); }));
        EXPECT_EQ(service->status(), c.status);
        EXPECT_EQ(service->connectionLabel(), c.label);
        EXPECT_EQ(service->faultTransport(), c.info.transport());

        connectTo(c.info);
        EXPECT_EQ(service->connectionLabel(), QStringLiteral("CONNECTED"));
        EXPECT_FALSE(service->faultTransport());
        // A disconnect that was asked for gives the neutral texts, unlike the loss above.
        runTask(service->disconnect());
        EXPECT_EQ(service->status(), QStringLiteral("Disconnected"));
        EXPECT_EQ(service->connectionLabel(), QStringLiteral("NOT CONNECTED"));
    }
}

TEST_F(ServiceTest, OpenFailuresSetTheStatusAndTheLabel) {
    make();
    openRefused = true;
    const auto port = SerialDeviceInfo::desktop(QStringLiteral("/dev/ttyUSB7"));
    // A failed open is reported by the return value, the status and the label; connect() does not
    // throw for it.
    EXPECT_FALSE(runTask(service->connect(port)));
    EXPECT_EQ(service->status(), QStringLiteral("Could not open /dev/ttyUSB7 — check the USB adapter is plugged in"));
    EXPECT_EQ(service->connectionLabel(), QStringLiteral("ADAPTER DISCONNECTED"));
    EXPECT_EQ(service->lastFailure(), LinkFailure::openFailed);
    // The port is remembered although opening it failed.
    EXPECT_EQ(service->lastAttempt(), port);

    // A transport that was refused access by the system says so.
    service->setLinkOpener([](SerialDeviceInfo, int, int) -> QCoro::Task<std::unique_ptr<SerialLink>> {
        throw LinkError(LinkFailure::permissionDenied);
        // Never reached, but without a co_return the lambda would not be a coroutine, and the
        // exception would leave the call itself and not the awaited task.
        co_return std::unique_ptr<SerialLink>{};
    });
    const auto bridge = SerialDeviceInfo::knownWinBluetooth(QStringLiteral("AA:BB"), QStringLiteral("Room 4"));
    EXPECT_FALSE(runTask(service->connect(bridge)));
    // The status follows the transport, here a bridge, while the label follows the kind of
    // failure.
    EXPECT_EQ(service->status(), QStringLiteral("Could not connect to Room 4 — check the bridge is powered and in range"));
    EXPECT_EQ(service->connectionLabel(), QStringLiteral("PERMISSION NEEDED"));
    service->clearFault();
    EXPECT_EQ(service->connectionLabel(), QStringLiteral("NOT CONNECTED"));
}

TEST_F(ServiceTest, ChoosingAModelStartsItsValuesAfreshButChoosingAutoChangesNothing) {
    make(fastTimings());
    registers[74] = 1; // Keldra 4410's rS: whole degrees
    registers[30] = 400;
    connectTo();
    const auto rs = findParam(QStringLiteral("Keldra 4410"), 74, RegSpace::holding);
    const auto sp = findParam(QStringLiteral("Keldra 4410"), 30, RegSpace::holding);
    // Read before register 30 on purpose: it sets the scale to 1.0, and only at that scale is 400
    // too large for whole degrees and learnt as 40.0.
    runTask(service->readParam(*rs));
    runTask(service->readParam(*sp)); // 400 at whole degrees: learnt as tenths
    ASSERT_EQ(service->dashboard().tempScale, 1.0);
    ASSERT_TRUE(service->tenthsKeys().contains(30));

    // Auto names no model by itself, so the model in force stays and with it the meaning of what
    // was read.
    service->setModelOverride(QStringLiteral("auto"));
    EXPECT_EQ(service->dashboard().model, QStringLiteral("Keldra 4410"));
    EXPECT_EQ(service->dashboard().tempScale, 1.0);
    EXPECT_TRUE(service->paramValues().contains(30));
    EXPECT_TRUE(service->tenthsKeys().contains(30));

    // Another model gives the same register numbers other meanings, so cached values, raw words
    // and learnt scales are all dropped and the scale returns to 0.1.
    service->setModelOverride(QStringLiteral("RCX 3050"));
    EXPECT_EQ(service->dashboard().model, QStringLiteral("RCX 3050"));
    EXPECT_EQ(service->dashboard().tempScale, 0.1);
    EXPECT_TRUE(service->paramValues().isEmpty());
    EXPECT_TRUE(service->rawWords().isEmpty());
    EXPECT_TRUE(service->tenthsKeys().isEmpty());
}

TEST_F(ServiceTest, ADisconnectForgetsEverythingLearntOfTheDevice) {
    // The next device may not answer its resolution register: nothing of this one may stay.
    polling = true;
    make(fastTimings());
    registers = {{4, 1}, {5, 40}, {6, 50}, {30, 400}, {74, 1}};
    connectTo();
    // Waits for a completed poll cycle, which brings in the whole-degree scale from register 4 and
    // the first trend sample. The read of register 30 below needs that scale.
    ASSERT_TRUE(spinUntil([&] { return service->dashboard().lastUpdate.has_value(); }));
    runTask(service->readParam(*findParam(QStringLiteral("Keldra 4410"), 30, RegSpace::holding)));
    // These three make sure there is something to forget; otherwise the checks after the
    // disconnect would pass on a service that had learnt nothing.
    ASSERT_EQ(service->dashboard().tempScale, 1.0);
    ASSERT_TRUE(service->tenthsKeys().contains(30));
    ASSERT_FALSE(service->trend().isEmpty());

    runTask(service->disconnect());
    EXPECT_EQ(service->dashboard().tempScale, 0.1);
    EXPECT_TRUE(service->paramValues().isEmpty());
    EXPECT_TRUE(service->rawWords().isEmpty());
    EXPECT_TRUE(service->tenthsKeys().isEmpty());
    EXPECT_TRUE(service->trend().isEmpty());
    EXPECT_TRUE(service->coilStates().isEmpty());
    EXPECT_FALSE(service->dashboard().roomTemp);
    EXPECT_FALSE(service->dashboard().lastUpdate);
    // Must hold as soon as disconnect() returns, whether or not a cycle was under way.
    EXPECT_FALSE(service->pollBusy());
    EXPECT_EQ(service->missedPolls(), 0);
}

TEST_F(ServiceTest, MessagesAndSettings) {
    EXPECT_EQ(ModbusService::noResponseMessage(LinkTransport::usbAdapter, 5),
              QStringLiteral("No response from slave 5 — check the USB adapter and the RS-485 link"));
    EXPECT_EQ(ModbusService::noResponseMessage(LinkTransport::bleBridge, 1),
              QStringLiteral("No response from slave 1 — check the Bluetooth bridge and the RS-485 link"));
    // With no transport known the message names neither adapter nor bridge, only the RS-485 link.
    EXPECT_EQ(ModbusService::noResponseMessage(std::nullopt, 247),
              QStringLiteral("No response from slave 247 — check RS-485 link"));

    make();
    // Before a connection the settings are only kept.
    runTask(service->applyPortSettings(19200, 2, 12));
    EXPECT_EQ(service->slaveId(), 12);
    EXPECT_EQ(service->baud(), 19200);
    EXPECT_EQ(service->parity(), 2);
    EXPECT_EQ(opens, 0);
    // While connected, another slave or other line settings are another device: the link is
    // opened again and the device detected again, every frame to the new slave.
    connectTo();
    ASSERT_EQ(opens, 1);
    runTask(service->applyPortSettings(19200, 2, 12));
    EXPECT_EQ(opens, 1) << "unchanged settings are no new device";
    runTask(service->applyPortSettings(9600, 0, 5));
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(service->state(), LinkState::connected);
    ASSERT_FALSE(link->writes.isEmpty());
    // link now points to the newly opened link, so its list holds no frame sent to the former
    // slave 12. Byte 0 of a frame is the slave address.
    for (const auto &w : link->writes)
        EXPECT_EQ(quint8(w.bytes.at(0)), 5);
    // Each one alone is another device as well: the line settings the device listens at are part of it.
    struct Change {
        const char *what;
        int baud, parity, slave;
    };
    // Each entry differs from the one before it in a single value, starting from 9600, 0, 5 set
    // above. The order therefore matters: moving an entry would change two settings at once.
    const Change changes[] = {{"the baud rate", 19200, 0, 5}, {"the parity", 19200, 2, 5}, {"the slave", 19200, 2, 6}};
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        const int before = opens;
        runTask(service->applyPortSettings(c.baud, c.parity, c.slave));
        EXPECT_EQ(opens, before + 1);
        EXPECT_EQ(service->state(), LinkState::connected);
        ASSERT_FALSE(link->writes.isEmpty()) << "no detection on the new link";
    }
    notifications = 0;

    service->setModelOverride(QStringLiteral("RCX 3050"));
    EXPECT_EQ(service->dashboard().model, QStringLiteral("RCX 3050"));
    service->setModelOverride(QStringLiteral("auto"));
    EXPECT_EQ(service->dashboard().model, QStringLiteral("RCX 3050")); // until the next connection
    service->setReadOnly(false);
    EXPECT_FALSE(service->readOnly());
    service->setContinuousRead(false); // the fixture keeps it off: unchanged, no notification
    // Two model overrides and the read-only switch make three. A setting that is given the value
    // it already has adds none.
    EXPECT_EQ(notifications, 3);
}

} // namespace
