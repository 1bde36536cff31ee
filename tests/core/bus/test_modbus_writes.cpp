// The one write path: what is checked before anything is sent, the frames on the wire one by one,
// the verdict of the read-back, and the device a write was composed for.
#include "scripted_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

// Each helper gives the pair that framesOnTheWire() is compared with: the Modbus function code (6
// write register, 3 read registers, 5 write coil, 1 read coils) and the start address. Registers
// go out under their own number, while coils are numbered one above their wire address, so
// coilWriteOf(6) is {5, 5}.
constexpr QPair<int, int> writeOf(int addr) { return {6, addr}; }
constexpr QPair<int, int> readOf(int addr) { return {3, addr}; }
constexpr QPair<int, int> coilWriteOf(int coil) { return {5, coil - 1}; }
constexpr QPair<int, int> coilReadOf(int coil) { return {1, coil - 1}; }

// A request frame holds the slave in byte 0, the function in byte 1 and the address, high byte
// first, in bytes 2 and 3. The quint8 casts matter because a plain char may be signed: without
// them a byte of 0x80 or more would be sign-extended and spoil the result.
int addrOf(const QByteArray &frame) { return (quint8(frame.at(2)) << 8) | quint8(frame.at(3)); }
// What bytes 4 and 5 mean depends on the function: the value for a register write, the on or off
// value for a coil write, and the number of registers for a read. The responders below use it in
// all three ways.
int valueOf(const QByteArray &frame) { return (quint8(frame.at(4)) << 8) | quint8(frame.at(5)); }

// Each test starts connected as a Keldra 4410 and still in read-only mode, so a test that writes
// has to switch that off first. The tests then replace link->responder to play the device, run one
// write to its end, and compare the frames sent, the registers or coils left behind and what the
// service has cached.
class WriteTest : public ScriptedServiceTest {
protected:
    void SetUp() override {
        make(fastTimings());
        connectAs(QStringLiteral("Keldra 4410"));
    }
    // The override is set before the connection is made. def() later looks definitions up under
    // the model on the dashboard, so a test that changes model must disconnect and come through
    // here before it asks for a definition.
    void connectAs(const QString &model) {
        service->setModelOverride(model);
        connectTo();
    }
    // ASSERT macros cannot be used in a function that returns a value, so a missing definition is
    // recorded as a failure and the test carries on with an empty ParamDef.
    ParamDef def(int addr) {
        const auto found = registry.param(service->dashboard().model, addr);
        EXPECT_TRUE(found) << "no definition at " << addr;
        return found.value_or(ParamDef{});
    }
    // Answers from the map, but loses the replies to the first `lose` writes; `lands` says
    // whether a lost write still reached the register.
    void answerLosingWrites(int lose, bool lands) {
        // The counter is captured by value and lives in the lambda, hence mutable: it has to keep
        // counting down from one frame to the next after this method has returned.
        link->responder = [this, lose, lands](const QByteArray &frame) mutable {
            const int function = quint8(frame.at(1));
            if (function == 6) {
                if (lose > 0) {
                    --lose;
                    if (lands)
                        registers[addrOf(frame)] = quint16(valueOf(frame));
                    // Returning without a reply is what makes the caller time out. Whether the
                    // register changed was settled just before, so a lost reply and a lost request
                    // look the same to the service.
                    return;
                }
                registers[addrOf(frame)] = quint16(valueOf(frame));
                // A device confirms a single-register write by echoing the request, so the frame
                // itself is the correct reply.
                link->injectLater(frame, 2ms);
            } else if (function == 3) {
                // A register missing from the map is answered as 0, so a test needs to fill in
                // only the addresses it cares about.
                QList<quint16> words;
                for (int i = 0; i < valueOf(frame); ++i)
                    words.append(registers.value(addrOf(frame) + i));
                link->injectLater(registerReply(1, 3, words), 2ms);
            }
        };
    }
    // Turns a refused or failed task into its message, and success into an empty string, so that
    // tables can state both outcomes in one column. Only ModbusException is caught; another
    // exception escapes and fails the test. The task is taken by value and moved on, so it can be
    // run once.
    template <typename Result> QString failureOf(QCoro::Task<Result> task) {
        try {
            runTask(std::move(task));
        } catch (const ModbusException &e) {
            return e.message();
        }
        return {};
    }
    // The identity is taken at the moment of the call, so the check for a changed device passes
    // here. Tests of a stale identity call writeParam themselves with one they kept.
    QString writeFailure(const ParamDef &d, double value) { return failureOf(service->writeParam(service->identity(), d, value)); }
    // Counts register and coil writes and leaves reads out, for tests in which a read may rightly
    // be on the wire while no write may be.
    int writeFrames() const {
        int n = 0;
        for (const auto &w : link->writes)
            n += quint8(w.bytes.at(1)) == 5 || quint8(w.bytes.at(1)) == 6;
        return n;
    }
};

TEST_F(WriteTest, ReadOnlySendsNothingInEitherDirection) {
    const QString readOnly = QStringLiteral("Read-only mode is on — enable writes in Settings first");
    EXPECT_EQ(writeFailure(def(30), 5), readOnly);
    EXPECT_EQ(failureOf(service->writeCoil(service->identity(), 6, true)), readOnly);
    EXPECT_EQ(failureOf(service->writeCoil(service->identity(), 6, false)), readOnly);
    EXPECT_EQ(failureOf(service->writeCoil(service->identity(), 2, false)), readOnly); // mute
    // Said before anything else is looked at: a switch off, even one that would be refused for
    // its direction, hears that writes are off.
    EXPECT_EQ(failureOf(service->writeCoil(service->identity(), 4, false)), readOnly); // log reset
    EXPECT_TRUE(link->writes.isEmpty());
}

TEST_F(WriteTest, ReadOnlyIsCheckedAgainBeforeEveryRetryFrame) {
    service->setReadOnly(false);
    registers[30] = 1;
    // The first write's reply is lost and the register still holds the old value: a second write
    // would follow the read-back, but writes are switched off meanwhile.
    link->responder = [this](const QByteArray &frame) {
        // Only reads are answered, so the write times out. The switch to read-only happens before
        // the reply is queued, which means it is already in force when the service learns that the
        // old value is still there and decides whether to write again.
        if (quint8(frame.at(1)) == 3) {
            service->setReadOnly(true);
            link->injectLater(registerReply(1, 3, {registers.value(30)}), 2ms);
        }
    };
    EXPECT_EQ(writeFailure(def(30), 35.5), QStringLiteral("Read-only mode is on — enable writes in Settings first"));
    // One write and one read: the retry was stopped by the mode and not by the outcome of the
    // read-back, which reported 1 where 355 was sent.
    EXPECT_EQ(framesOnTheWire(), (QList<QPair<int, int>>{writeOf(30), readOf(30)}));

    // The coil's retry with the other on-value is a frame of its own too.
    service->setReadOnly(false);
    // The register frames from the first half are dropped, so that the comparison below sees the
    // coil frames alone.
    link->writes.clear();
    link->responder = [this](const QByteArray &frame) {
        service->setReadOnly(true);
        // Exception code 3 on a coil write is the answer that normally leads to a second attempt
        // with the other on-value. Here it arrives after writes have been switched off, so the
        // second frame must not follow.
        link->injectLater(exceptionReply(1, 5, 3), 2ms);
        (void)frame;
    };
    EXPECT_EQ(failureOf(service->writeCoil(service->identity(), 6, true)),
              QStringLiteral("Read-only mode is on — enable writes in Settings first"));
    EXPECT_EQ(framesOnTheWire(), (QList<QPair<int, int>>{coilWriteOf(6)}));
}

// After a lost reply the service cannot know whether the value arrived, so it reads the register
// before deciding on another write. Each case names how many replies are lost, whether the lost
// writes took effect, the exact frames expected and the error, where an empty text means success.
TEST_F(WriteTest, ALostReplyIsSettledByReadingTheRegisterBack) {
    struct Case {
        const char *label;
        int lose;
        bool lands;
        QList<QPair<int, int>> frames;
        QString error;
    };
    // When the lost write landed, the first read settles the doubt and the second is the usual
    // read-back, hence two reads after one write. When it did not land, one more write follows. In
    // the last case two replies could be lost, but the first read already finds 355, so the second
    // write is never sent.
    const QList<Case> cases = {
        {"answered at once", 0, true, {writeOf(30), readOf(30)}, {}},
        {"reply lost, value landed: no second write", 1, true, {writeOf(30), readOf(30), readOf(30)}, {}},
        {"reply lost, old value: exactly one more write", 1, false, {writeOf(30), readOf(30), writeOf(30), readOf(30)}, {}},
        {"both lost and never landed", 2, false, {writeOf(30), readOf(30), writeOf(30), readOf(30)},
         QStringLiteral("Timeout")},
        {"second reply lost but landed", 2, true, {writeOf(30), readOf(30), readOf(30)}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own connection, so that nothing learned from the timeouts of the one
        // before can influence it.
        runTask(service->disconnect());
        connectTo();
        service->setReadOnly(false);
        // The whole map is replaced. The old value 1 must differ from the 355 being written, or a
        // read-back could not tell a landed write from a lost one.
        registers = {{30, 1}};
        link->writes.clear();
        answerLosingWrites(c.lose, c.lands);
        EXPECT_EQ(writeFailure(def(30), 35.5), c.error);
        EXPECT_EQ(framesOnTheWire(), c.frames);
        if (c.error.isEmpty()) {
            // 35.5 is held in tenths, so it reaches the register as 355. The check is limited to
            // the successful cases because in the failing one the register keeps its 1.
            EXPECT_EQ(registers.value(30), 355);
        }
    }
}

TEST_F(WriteTest, AWriteThatNothingAnsweredIsNeitherDoneNorFailed) {
    // The device takes every frame but stops answering after the first `answered` ones: the write
    // may have landed or not, and the caller is told so instead of a time-out that would say it did
    // not. A longer value whose later words were never sent is not on the device: that is a failure.
    struct Case {
        const char *label;
        QString model;
        int addr; // a register, or a coil when below 0 (its number negated)
        double value;
        int answered;
        QString message;
        bool failed; // reported as a failure (thrown) rather than as not known
        int writes;  // write frames sent
    };
    const Case cases[] = {
        {"one register", QStringLiteral("Keldra 4410"), 30, 35.5, 0,
         QStringLiteral("Not confirmed: no answer from the controller (Timeout), so whether it took the value is not known"),
         false, 1},
        {"the last of two words", QStringLiteral("EMT-610"), 10, 120000, 1,
         QStringLiteral("Not confirmed: no answer from the meter (Timeout), so whether it took the value is not known"),
         false, 2},
        {"the first of two words", QStringLiteral("EMT-610"), 10, 120000, 0,
         QStringLiteral("PTP may be only partly written (Timeout); its value could not be read back"), true, 1},
        {"a switch", QStringLiteral("Keldra 4410"), -6, 1, 0,
         QStringLiteral("Not confirmed: no answer from the controller (Timeout), so whether it switched is not known"),
         false, 1},
        {"a command", QStringLiteral("Keldra 4410"), -2, 0, 0,
         QStringLiteral("Not confirmed: no answer from the controller (Timeout), so whether it took the command is not "
                        "known"),
         false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        runTask(service->disconnect());
        connectAs(c.model);
        service->setReadOnly(false);
        registers = {{10, 0}, {11, 0}, {30, 40}};
        coils = {{2, true}, {6, false}};
        if (c.addr >= 0) {
            runTask(service->readParam(def(c.addr)));
            ASSERT_TRUE(service->cachedValue(def(c.addr)));
        }
        link->writes.clear();
        link->responder = [this, answered = c.answered](const QByteArray &frame) mutable {
            if (quint8(frame.at(1)) == 6)
                registers[addrOf(frame)] = quint16(valueOf(frame));
            else if (quint8(frame.at(1)) == 5)
                coils[addrOf(frame) + 1] = valueOf(frame) != 0;
            if (answered-- > 0)
                link->injectLater(frame, 2ms);
        };
        if (c.addr >= 0) {
            const ParamDef d = def(c.addr);
            if (c.failed) {
                EXPECT_EQ(writeFailure(d, c.value), c.message);
            } else {
                const WriteResult result = runTask(service->writeParam(service->identity(), d, c.value));
                EXPECT_EQ(result.check, WriteCheck::unanswered);
                EXPECT_FALSE(result.verified());
                EXPECT_EQ(service->unverifiedMessage(service->effective(d), result), c.message);
            }
            // What it held before is no longer known to be right: nothing shows it as the value.
            EXPECT_FALSE(service->cachedValue(d));
        } else {
            const int coil = -c.addr;
            const CoilResult result = runTask(service->writeCoil(service->identity(), coil, c.value != 0));
            EXPECT_EQ(result.check, WriteCheck::unanswered);
            CoilDef d;
            for (const CoilDef &k : service->coils()) {
                if (k.addr == coil)
                    d = k;
            }
            EXPECT_EQ(service->unverifiedMessage(d, result), c.message);
            EXPECT_FALSE(service->coilStates().contains(coil));
        }
        EXPECT_EQ(writeFrames(), c.writes) << "a frame was sent again without knowing whether the first landed";
        answerFrom(registers);
    }
}

// An exception is a definite answer, unlike silence: the register was not changed, so there is
// neither a second write nor a read-back. 99.9 lies inside the definition's range, which makes
// sure that the refusal comes from the device and not from the check before sending.
TEST_F(WriteTest, ARefusedWriteIsNeverRepeated) {
    service->setReadOnly(false);
    link->responder = [this](const QByteArray &) { link->injectLater(exceptionReply(1, 6, 3), 2ms); };
    EXPECT_EQ(writeFailure(def(30), 99.9), QStringLiteral("Slave exception: Illegal data value"));
    EXPECT_EQ(framesOnTheWire(), (QList<QPair<int, int>>{writeOf(30)}));
}

TEST_F(WriteTest, DoneMeansTheDeviceReportsWhatWasSent) {
    service->setReadOnly(false);
    struct Case {
        const char *label;
        bool keeps;       // acknowledges the write and keeps its old value
        bool answersRead; // answers the read-back
        WriteCheck check;
        std::optional<double> cached;
    };
    const Case cases[] = {
        {"holds it", false, true, WriteCheck::verified, 5.6},
        {"keeps the old value", true, true, WriteCheck::differs, 4.0},
        {"read-back unanswered", false, false, WriteCheck::unread, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        registers[30] = 40;
        runTask(service->readParam(def(30)));
        link->responder = [this, c](const QByteArray &frame) {
            if (quint8(frame.at(1)) == 6) {
                if (!c.keeps)
                    registers[30] = quint16(valueOf(frame));
                link->injectLater(frame, 2ms);
            } else if (c.answersRead) {
                link->injectLater(registerReply(1, 3, {registers.value(30)}), 2ms);
            }
        };
        const WriteResult result = runTask(service->writeParam(service->identity(), def(30), 5.6));
        EXPECT_EQ(result.check, c.check);
        EXPECT_EQ(result.verified(), c.check == WriteCheck::verified);
        // What the caches hold is what the device reported, never the value asked for.
        const auto cached = service->cachedValue(def(30));
        EXPECT_EQ(cached.has_value(), c.cached.has_value());
        if (cached && c.cached) {
            EXPECT_NEAR(*cached, *c.cached, 1e-9);
        }
        answerFrom(registers);
    }
    const WriteResult kept{WriteCheck::differs, 4.0, false, {}};
    EXPECT_EQ(service->unverifiedMessage(service->effective(def(30)), kept),
              QStringLiteral("Written, but the controller reports 4.0°C"));
}

TEST_F(WriteTest, AResetIsDoneWhenItGoesBackToRestButItsRestingValueIsJudgedLikeAnyOther) {
    runTask(service->disconnect());
    connectAs(QStringLiteral("EMT-610"));
    service->setReadOnly(false);
    const ParamDef resetKwh = def(18);
    struct Case {
        const char *label;
        double value;
        quint16 heldAfter; // what the meter reports once the write is done
        WriteCheck check;
        bool command;
    };
    const Case cases[] = {
        {"reset done, back at rest", 1, 0, WriteCheck::verified, true},
        {"\"No\" taken", 0, 0, WriteCheck::verified, false},
        {"\"No\" not taken", 0, 1, WriteCheck::differs, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        link->responder = [this, c](const QByteArray &frame) {
            if (quint8(frame.at(1)) == 6) {
                registers[18] = c.heldAfter;
                link->injectLater(frame, 2ms);
            } else {
                link->injectLater(registerReply(1, 3, {registers.value(18)}), 2ms);
            }
        };
        const WriteResult result = runTask(service->writeParam(service->identity(), resetKwh, c.value));
        EXPECT_EQ(result.check, c.check);
        EXPECT_EQ(result.command, c.command);
    }
}

// 120000 is 1 * 65536 + 54464, so register 10 takes 1 and register 11 takes 54464. The words go
// out as two single-register writes, high word first, followed by one read starting at 10.
// Checking the words separately would not show whether the value as a whole is right.
TEST_F(WriteTest, MultiWordValuesGoMostSignificantWordFirstAndAreReadBackWhole) {
    runTask(service->disconnect());
    connectAs(QStringLiteral("EMT-610"));
    service->setReadOnly(false);
    answerFrom(registers);
    // Clears whatever was sent up to this point, so the list compared below begins with the first
    // write.
    link->writes.clear();
    const ParamDef ptp = def(10);
    const WriteResult result = runTask(service->writeParam(service->identity(), ptp, 120000));
    EXPECT_TRUE(result.verified());
    EXPECT_EQ(framesOnTheWire(), (QList<QPair<int, int>>{writeOf(10), writeOf(11), readOf(10)}));
    EXPECT_EQ(registers.value(10), 1);
    EXPECT_EQ(registers.value(11), 54464);
}

TEST_F(WriteTest, ATwoWordWriteThatFailsHalfWaySaysSo) {
    runTask(service->disconnect());
    connectAs(QStringLiteral("EMT-610"));
    service->setReadOnly(false);
    registers[10] = 0;
    registers[11] = 100;
    enum class Fault { secondRefused, secondUnanswered, firstLandsUnanswered, firstUnansweredNotLanded, firstNotLandedUnread };
    struct Case {
        const char *label;
        Fault fault;
        QString error;
        double shown; // what the row shows afterwards: what the meter reports
    };
    const Case cases[] = {
        {"second word refused", Fault::secondRefused,
         QStringLiteral("PTP was only partly written (Slave exception: Illegal data value); the meter now reports 65636 V"), 65636},
        {"second word unanswered", Fault::secondUnanswered,
         QStringLiteral("PTP was only partly written (Timeout); the meter now reports 65636 V"), 65636},
        // The first word lands but neither its echo nor the check of it comes back: the second is
        // never sent, and the meter holds a value that is neither the old nor the new one.
        {"first word lands unanswered", Fault::firstLandsUnanswered,
         QStringLiteral("PTP was only partly written (Timeout); the meter now reports 65636 V"), 65636},
        {"first word unanswered, not landed", Fault::firstUnansweredNotLanded, QStringLiteral("Timeout"), 100},
        // The checks of the first word say it did not land, then the whole value cannot be read:
        // nothing was written all the same, and the row keeps what the meter is known to hold.
        {"first word not landed, value unread", Fault::firstNotLandedUnread, QStringLiteral("Timeout"), 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        registers[10] = 0;
        registers[11] = 100;
        runTask(service->readParam(def(10)));
        int singleReads = 0;
        link->responder = [this, c, &singleReads](const QByteArray &frame) {
            const int function = quint8(frame.at(1));
            const bool first = addrOf(frame) == 10;
            if (function == 6 && !first) {
                if (c.fault == Fault::secondRefused)
                    link->injectLater(exceptionReply(1, 6, 3), 2ms);
                else if (c.fault != Fault::secondUnanswered)
                    link->injectLater(frame, 2ms);
                return;
            }
            const bool firstLost = c.fault == Fault::firstUnansweredNotLanded || c.fault == Fault::firstNotLandedUnread;
            if (function == 6) {
                if (!firstLost)
                    registers[10] = quint16(valueOf(frame));
                if (c.fault != Fault::firstLandsUnanswered && !firstLost)
                    link->injectLater(frame, 2ms);
                return;
            }
            if (c.fault == Fault::firstNotLandedUnread && valueOf(frame) == 2)
                return;
            // The one-register checks of the first word go unanswered in the cases where it was lost.
            if (valueOf(frame) == 1 && first &&
                (c.fault == Fault::firstLandsUnanswered || c.fault == Fault::firstUnansweredNotLanded) && singleReads++ < 2)
                return;
            QList<quint16> words;
            for (int i = 0; i < valueOf(frame); ++i)
                words.append(registers.value(addrOf(frame) + i));
            link->injectLater(registerReply(1, 3, words), 2ms);
        };
        const ParamDef ptp = def(10);
        EXPECT_EQ(writeFailure(ptp, 120000), c.error);
        // The row shows what the meter holds now, not the old value.
        EXPECT_EQ(service->cachedValue(ptp), c.shown);
        answerFrom(registers);
    }
}

// These refusals are made locally, from the definition alone, so no frame may leave for any of
// them. The single check after the loop covers all the cases together.
TEST_F(WriteTest, ValuesAreCheckedAgainstTheDefinitionBeforeAnythingIsSent) {
    service->setReadOnly(false);
    struct Case {
        const char *label;
        int addr;
        double value;
        QString refusal;
    };
    // 150.1 is one step past the upper limit, and 4.55 needs two decimals where one is allowed. A
    // listed parameter accepts just its options, so 1.5 fails even though it lies between two
    // numbers. NaN needs its own check, because it compares false with both limits and would pass
    // a plain range test.
    const Case cases[] = {
        {"above the range", 30, 150.1, QStringLiteral("Value must be between -50.0 and 150.0 °C")},
        {"too many decimals", 30, 4.55, QStringLiteral("At most 1 decimal place at this resolution")},
        {"an option not offered", 39, 3, QStringLiteral("3 is not one of the values E1 offers")},
        {"between two options", 39, 1.5, QStringLiteral("1.5 is not one of the values E1 offers")},
        {"read-only", 1, 7, QStringLiteral("vEr is read-only")},
        {"not a number", 30, std::nan(""), QStringLiteral("Enter a valid number")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(writeFailure(def(c.addr), c.value), c.refusal);
    }
    EXPECT_TRUE(link->writes.isEmpty());
}

// The scaling of a write has to follow what the controller was seen to hold, even when register 74
// announces whole degrees. Otherwise 5.5 could not be sent at all, or a value would be off by a
// factor of ten.
TEST_F(WriteTest, ARegisterHeldInTenthsIsWrittenInTenths) {
    service->setReadOnly(false);
    registers[74] = 1; // whole degrees
    runTask(service->readParam(def(74)));
    struct Case {
        const char *label;
        quint16 held;   // what the controller reports first
        double value;   // written
        quint16 raw;    // sent
    };
    // 400 whole degrees would lie far beyond the limit of 150, while 400 tenths is 40.0, so 5.5 is
    // expected to go out as 55. A register holding 40 fits whole degrees, and 41 goes out
    // unchanged.
    const Case cases[] = {
        {"held in tenths", 400, 5.5, 55},
        {"held in degrees", 40, 41, 41},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        runTask(service->disconnect());
        connectTo();
        registers[74] = 1;
        // Register 74 is read before register 30, so the announced resolution is already known
        // when the held value is seen.
        runTask(service->readParam(def(74)));
        registers[30] = c.held;
        runTask(service->readParam(def(30)));
        service->setReadOnly(false);
        EXPECT_TRUE(runTask(service->writeParam(service->identity(), def(30), c.value)).verified());
        EXPECT_EQ(registers.value(30), c.raw);
    }
}

// A scanner counts a channel's reading and its limits in the channel's resolution (the resolution
// register, or the one the input type fixes). Until the program has read what that is, such a
// value is not sent: worked out as whole units, the count would be a hundred times off on a channel
// set to 0.01 (0.37 mA sent as 0 or refused, 37 sent as 0.37 mA). Settings that do not count in it
// go at once.
TEST_F(WriteTest, AScannerChannelValueWaitsUntilTheChannelsResolutionIsKnown) {
    runTask(service->disconnect());
    connectAs(QStringLiteral("KD-SCU-08"));
    service->setReadOnly(false);
    registers[7] = 10;  // channel 3: 0-20 mA, its resolution from its register
    registers[23] = 2;  // 0.01
    registers[9] = 2;   // channel 5: a thermocouple, whole units whatever its register says
    registers[25] = 2;
    struct Case {
        const char *label;
        QList<int> read; // what the program reads of the channel first
        int addr;
        double value;
        std::optional<quint16> raw; // sent; none: refused
    };
    const Case cases[] = {
        {"nothing of the channel read", {}, 103, 37, std::nullopt},
        {"only its input type read", {7}, 103, 0.37, std::nullopt},
        {"its type and resolution read", {7, 23}, 103, 0.37, 37},
        {"a type that fixes the resolution", {9}, 97, 37, 37},
        {"an offset, not counted in the resolution", {}, 32, 5, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        runTask(service->disconnect());
        connectAs(QStringLiteral("KD-SCU-08"));
        service->setReadOnly(false);
        for (const int addr : c.read)
            ASSERT_TRUE(runTask(service->readParam(def(addr))));
        registers[c.addr] = 0;
        const int before = writeFrames();
        if (c.raw) {
            EXPECT_TRUE(runTask(service->writeParam(service->identity(), def(c.addr), c.value)).verified());
            EXPECT_EQ(registers.value(c.addr), *c.raw);
        } else {
            const QString code = def(c.addr).code;
            EXPECT_EQ(writeFailure(def(c.addr), c.value),
                      QStringLiteral("The resolution of channel 3 is not known yet, so %1 cannot be written").arg(code));
            EXPECT_EQ(writeFrames(), before);
            EXPECT_EQ(registers.value(c.addr), 0);
        }
    }
}

TEST_F(WriteTest, AWriteGoesOnlyToTheDeviceItWasComposedFor) {
    service->setReadOnly(false);
    const DeviceIdentity composed = service->identity();

    // A write frame that names no device goes to none, even with writes on.
    EXPECT_EQ(
        failureOf(service->_transact(ModbusRtu::writeSingleRegister(1, 30, 55), ModbusRtu::fnWriteSingleRegister)),
        QStringLiteral("A write that names no device is not sent"));
    EXPECT_EQ(failureOf(service->_transact(ModbusRtu::writeSingleCoil(1, 5, true), ModbusRtu::fnWriteSingleCoil)),
              QStringLiteral("A write that names no device is not sent"));
    EXPECT_EQ(writeFrames(), 0);

    // Another slave is another device, however the link is the same.
    runTask(service->applyPortSettings(service->baud(), service->parity(), 2));
    EXPECT_EQ(service->slaveId(), 2);
    link->writes.clear();
    EXPECT_EQ(writeFailure(def(30), 5.5), QString()) << "a write composed now goes out";
    link->writes.clear();
    EXPECT_EQ(failureOf(service->writeParam(composed, def(30), 5.5)),
              QStringLiteral("The connected device has changed since this value was entered"));
    EXPECT_EQ(failureOf(service->writeCoil(composed, 6, true)),
              QStringLiteral("The connected device has changed since this value was entered"));
    EXPECT_EQ(writeFrames(), 0);

    // Checked again when the frame leaves: the model is chosen while the write waits in the queue
    // behind a read on the wire.
    const DeviceIdentity now = service->identity();
    link->responder = [this](const QByteArray &frame) {
        if (quint8(frame.at(1)) == 3)
            link->injectLater(registerReply(2, 3, {0}), 40ms);
        else
            link->injectLater(frame, 2ms);
    };
    link->writes.clear();
    auto read = service->readRegisters(31, 1);
    auto write = service->writeParam(now, def(30), 6.5);
    service->setModelOverride(QStringLiteral("RCX 3050"));
    EXPECT_EQ(failureOf(std::move(write)), QStringLiteral("The connected device has changed since this value was entered"));
    runTask(std::move(read));
    EXPECT_EQ(writeFrames(), 0);
}

// A switch is judged by whether it holds the state that was sent. A command such as the mute on
// coil 2 is an impulse, so whatever state is read afterwards does not count against it, but that
// state is still reported and cached.
TEST_F(WriteTest, SwitchesAndCommands) {
    service->setReadOnly(false);
    struct Case {
        const char *label;
        int coil;
        bool on;
        bool deviceKeeps; // the coil acknowledges and keeps its state
        bool stateAfter;  // what the controller reports afterwards
        WriteCheck check;
        bool command;
    };
    const Case cases[] = {
        {"switch held", 6, true, false, true, WriteCheck::verified, false},
        {"switch not held", 6, true, true, false, WriteCheck::differs, false},
        // A mute of an alarm that persists reads active again: reported, not called a failure.
        {"mute, alarm persists", 2, false, true, true, WriteCheck::verified, true},
        {"mute, alarm cleared", 2, false, false, false, WriteCheck::verified, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Where the device obeys, the coil starts in the opposite state, so that the expected
        // result can come only from the write. Where it keeps its state, it starts in the state
        // expected at the end.
        coils[c.coil] = c.deviceKeeps ? c.stateAfter : !c.on;
        link->responder = [this, c](const QByteArray &frame) {
            if (quint8(frame.at(1)) == 5) {
                // On is sent as 0xFF00 and off as 0, so a test for non-zero recovers the state.
                if (!c.deviceKeeps)
                    coils[c.coil] = valueOf(frame) != 0;
                link->injectLater(frame, 2ms);
                return;
            }
            // The reply is slave 1, function 1 and one data byte, then the state in the lowest
            // bit. The two zero bytes added after it are the place of the checksum.
            QByteArray reply = QByteArray::fromHex("010101");
            reply.append(char(coils.value(c.coil) ? 1 : 0));
            reply.append(2, '\0');
            link->injectLater(ModbusRtu::withCrc(reply), 2ms);
        };
        link->writes.clear();
        const CoilResult result = runTask(service->writeCoil(service->identity(), c.coil, c.on));
        EXPECT_EQ(result.check, c.check);
        EXPECT_EQ(result.command, c.command);
        EXPECT_EQ(result.held, c.stateAfter);
        EXPECT_EQ(service->coilStates().value(c.coil), c.stateAfter);
        // One write and one read in every case: a coil that reads back differently is reported and
        // not written again.
        EXPECT_EQ(framesOnTheWire(), (QList<QPair<int, int>>{coilWriteOf(c.coil), coilReadOf(c.coil)}));
    }
    // A command goes one way only; a coil outside the model's list not at all.
    link->writes.clear();
    // Both refusals are made before sending. The mute exists only as OFF, and coil 40 is not in
    // the model's list, so the frame list stays empty.
    EXPECT_EQ(failureOf(service->writeCoil(service->identity(), 2, true)),
              QStringLiteral("Buzzer Mute is a command: it is sent as OFF"));
    EXPECT_EQ(failureOf(service->writeCoil(service->identity(), 40, true)),
              QStringLiteral("Coil 40 is not a switch of this controller"));
    EXPECT_TRUE(link->writes.isEmpty());
}

// As with registers, silence is settled by a read, but the coil is not written a second time: both
// cases end after one write and one read. If the coil is found in the requested state the write
// counts as verified, otherwise the timeout is reported.
TEST_F(WriteTest, ASwitchWhoseAnswerIsLostIsCheckedByReadingItBack) {
    service->setReadOnly(false);
    for (const bool lands : {true, false}) {
        SCOPED_TRACE(lands ? "landed" : "not landed");
        coils[6] = false;
        link->responder = [this, lands](const QByteArray &frame) {
            if (quint8(frame.at(1)) == 5) {
                if (lands)
                    coils[6] = valueOf(frame) != 0;
                return; // the echo is lost
            }
            QByteArray reply = QByteArray::fromHex("010101");
            reply.append(char(coils.value(6) ? 1 : 0));
            reply.append(2, '\0');
            link->injectLater(ModbusRtu::withCrc(reply), 2ms);
        };
        link->writes.clear();
        if (lands)
            EXPECT_TRUE(runTask(service->writeCoil(service->identity(), 6, true)).verified());
        else
            EXPECT_EQ(failureOf(service->writeCoil(service->identity(), 6, true)), QStringLiteral("Timeout"));
        // The state found by the read is cached even when the write fails, so the display follows
        // the controller and not the request.
        EXPECT_EQ(service->coilStates().value(6), lands);
        EXPECT_EQ(framesOnTheWire(), (QList<QPair<int, int>>{coilWriteOf(6), coilReadOf(6)}));
    }
}

// Some devices refuse the standard on-value 0xFF00 with exception code 3. The service then tries
// 0x0001 once and, if that is accepted, keeps using it for the rest of the connection.
TEST_F(WriteTest, ACoilRefusedWithCode3IsSwitchedWithTheOtherOnValueUntilDisconnect) {
    service->setReadOnly(false);
    QList<int> values;
    link->responder = [&](const QByteArray &frame) {
        // Reads report the coil as on, so the outcome depends on the write exchange alone, and
        // read frames do not get into the list of values.
        if (quint8(frame.at(1)) == 1) {
            QByteArray reply = QByteArray::fromHex("01010101");
            reply.append(2, '\0');
            link->injectLater(ModbusRtu::withCrc(reply), 2ms);
            return;
        }
        values.append(valueOf(frame));
        link->injectLater(valueOf(frame) == 0xFF00 ? exceptionReply(1, 5, 3) : frame, 2ms);
    };
    EXPECT_TRUE(runTask(service->writeCoil(service->identity(), 6, true)).verified());
    // Both attempts belong to a single writeCoil call, which succeeds as a whole although its
    // first frame was refused.
    EXPECT_EQ(values, (QList<int>{0xFF00, 0x0001}));
    EXPECT_EQ(service->coilOnValue(), 0x0001);
    EXPECT_TRUE(service->coilStates().value(6));
    EXPECT_EQ(quint8(link->writes.first().bytes.at(3)), 5); // coil 6 is address 5 on the wire

    runTask(service->writeCoil(service->identity(), 6, true));
    // The second call adds just one value: the remembered 0x0001 is used at once, without offering
    // 0xFF00 again.
    EXPECT_EQ(values, (QList<int>{0xFF00, 0x0001, 0x0001}));

    runTask(service->disconnect());
    // The learned value belongs to the device that was connected, and so do the coil states. Both
    // must go on disconnect, since the next device may differ.
    EXPECT_EQ(service->coilOnValue(), 0xFF00);
    EXPECT_TRUE(service->coilStates().isEmpty());
}

// Code 2 says that the address does not exist, which another on-value cannot cure. So there is one
// frame, no read-back, and no state is recorded for the coil.
TEST_F(WriteTest, OtherCoilRefusalsAreReportedAsThey) {
    service->setReadOnly(false);
    link->responder = [this](const QByteArray &) { link->injectLater(exceptionReply(1, 5, 2), 2ms); };
    EXPECT_EQ(failureOf(service->writeCoil(service->identity(), 6, true)),
              QStringLiteral("Slave exception: Illegal data address"));
    EXPECT_EQ(link->writes.size(), 1);
    EXPECT_FALSE(service->coilStates().contains(6));
}

TEST_F(WriteTest, AShortReplyIsAnError) {
    // The reply is well formed but carries one word where two were requested. Accepting it would
    // leave the second register without a value, so it is classed as a transport fault.
    link->responder = [this](const QByteArray &) { link->injectLater(registerReply(1, 3, {1}), 2ms); };
    try {
        runTask(service->readRegisters(0, 2));
        FAIL() << "a short reply was accepted";
    } catch (const ModbusException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Short response"));
        EXPECT_EQ(e.fault(), ModbusFault::transport);
    }
}

// 0x15 is 0001 0101 in binary. Coils are packed from the lowest bit up, so the five bits read 1,
// 0, 1, 0, 1 and belong to coils 2 to 6; the three bits above them were not requested and must not
// appear in the result.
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

// A pack's registers: a float written as a float in the device's word order, not as an integer;
// ranges wider than the registers hold.
class PackWriteTest : public ScriptedServiceTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(packs.isValid());
        QFile file(packs.path() + QStringLiteral("/float.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"schemaVersion": 1, "model": "Float Box", "version": 1, "detectCodes": [4242],
            "parameters": [
              {"addr": 10, "short": "FL", "scale": "fixed_0.1", "type": "float", "enc": "float_inverse",
               "min": -100, "max": 100},
              {"addr": 12, "short": "LIM", "scale": "fixed_0.1", "type": "float", "min": 0, "max": 50,
               "dyn": {"max": {"param": "FL", "delta": 0}}},
              {"addr": 16, "short": "CNT", "scale": "fixed_0.1", "type": "float", "enc": "uint32", "min": -10,
               "max": 5000000000},
              {"addr": 20, "short": "W16", "scale": "fixed_1.0", "min": -40000, "max": 70000},
              {"addr": 22, "short": "W32", "scale": "fixed_1.0", "enc": "uint32", "min": -1, "max": 5000000000}
            ]})");
        file.close();
        registryWithPack = std::make_unique<ControllerRegistry>(packs.path());
        registryWithPack->load();
        service = std::make_unique<ModbusService>(*registryWithPack, nullptr, fastTimings());
        service->setContinuousRead(false);
        service->setLinkOpener([this](SerialDeviceInfo, int, int) -> QCoro::Task<std::unique_ptr<SerialLink>> {
            auto fresh = std::make_unique<ScriptedLink>();
            link = fresh.get();
            answerFrom(registers);
            co_return std::unique_ptr<SerialLink>(std::move(fresh));
        });
        service->setModelOverride(QStringLiteral("Float Box"));
        connectTo();
        service->setReadOnly(false);
    }
    ParamDef def(int addr) { return registryWithPack->param(QStringLiteral("Float Box"), addr).value_or(ParamDef{}); }
    QTemporaryDir packs;
    std::unique_ptr<ControllerRegistry> registryWithPack;
};

TEST_F(PackWriteTest, AFloatIsWrittenAsAFloat) {
    // Verified here means that the two words read back decode to 12.5 again, so encoding and
    // decoding agree on the word order.
    EXPECT_TRUE(runTask(service->writeParam(service->identity(), def(10), 12.5)).verified());
    // 12.5 is 0x41480000; the controller's floats are word-swapped.
    EXPECT_EQ(registers.value(10), 0x0000);
    // The high half of the float is in the second register. Had the value been written as an
    // integer in tenths, 125 would have appeared instead.
    EXPECT_EQ(registers.value(11), 0x4148);
    EXPECT_NEAR(*service->cachedValue(def(10)), 12.5, 1e-6);
}

TEST_F(PackWriteTest, AFloatKeptInTheDevicesOwnRoundingHoldsTheValueWithinHalfAShownStep) {
    // FL shows one decimal: a device that keeps 12.5 as 12.54 holds it, one that keeps 12.56 does not.
    for (const auto &[kept, check] : {std::pair{12.54, WriteCheck::verified}, {12.46, WriteCheck::verified},
                                      {12.56, WriteCheck::differs}, {12.44, WriteCheck::differs}}) {
        SCOPED_TRACE(kept);
        link->responder = [this, kept](const QByteArray &frame) {
            if (quint8(frame.at(1)) == 6) {
                const auto [w0, w1] = encodeFloat32(kept, FloatOrder::wordSwapped);
                registers[10] = w0;
                registers[11] = w1;
                link->injectLater(frame, 2ms);
                return;
            }
            link->injectLater(registerReply(1, 3, {registers.value(10), registers.value(11)}), 2ms);
        };
        EXPECT_EQ(runTask(service->writeParam(service->identity(), def(10), 12.5)).check, check);
    }
}

TEST_F(PackWriteTest, AValueIsSentOnlyWhenItsRegistersCanHoldIt) {
    // A pack may document a range wider than its registers: a value cut to fit them would be
    // another value, so it is refused at the registers' own edges.
    struct Case {
        int addr;
        double value;
        QString refusal; // empty: sent
        QList<quint16> held;
    };
    const Case cases[] = {
        {20, 65535, {}, {0xFFFF}},
        {20, 65536, QStringLiteral("W16 cannot hold 65536"), {}},
        {20, -32768, {}, {0x8000}},
        {20, -32769, QStringLiteral("W16 cannot hold -32769"), {}},
        {22, 4294967295.0, {}, {0xFFFF, 0xFFFF}},
        {22, 4294967296.0, QStringLiteral("W32 cannot hold 4294967296"), {}},
        {22, -1, QStringLiteral("W32 cannot hold -1"), {}},
        // Its scale shows one decimal, but a counter holds whole counts.
        {16, 1.5, QStringLiteral("Decimals are not allowed for this parameter"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        registers.clear();
        link->writes.clear();
        QString refusal;
        try {
            EXPECT_TRUE(runTask(service->writeParam(service->identity(), def(c.addr), c.value)).verified());
        } catch (const ModbusException &e) {
            refusal = e.message();
        }
        EXPECT_EQ(refusal, c.refusal);
        if (c.refusal.isEmpty()) {
            for (qsizetype i = 0; i < c.held.size(); ++i)
                EXPECT_EQ(registers.value(c.addr + int(i)), c.held.at(i));
        } else {
            EXPECT_TRUE(link->writes.isEmpty());
        }
    }
}

TEST_F(PackWriteTest, ALimitThatFollowsAValueThatDidNotDecodeFallsBackToTheDocumentedOne) {
    // LIM follows the float FL. When FL is not known, the limit is the definition's own 50, not open.
    struct Case {
        const char *label;
        std::optional<QPair<quint16, quint16>> fl; // FL's words as the device holds them
    };
    const Case cases[] = {
        {"not read yet", std::nullopt},
        {"not a number", QPair<quint16, quint16>{0xFFFF, 0x7FFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        runTask(service->disconnect());
        connectTo();
        service->setReadOnly(false);
        if (c.fl) {
            registers[10] = c.fl->first;
            registers[11] = c.fl->second;
            runTask(service->readParam(def(10)));
            ASSERT_FALSE(std::isfinite(*service->cachedValue(def(10))));
        }
        EXPECT_DOUBLE_EQ(service->effective(def(12)).max, 50.0);
        link->writes.clear();
        try {
            runTask(service->writeParam(service->identity(), def(12), 60));
            ADD_FAILURE() << "60 went out past the documented 50";
        } catch (const ModbusException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Value must be between 0.0 and 50.0"));
        }
        EXPECT_TRUE(link->writes.isEmpty());
    }
}

} // namespace
