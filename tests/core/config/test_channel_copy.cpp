/*
 * Copies the settings of one scanner channel to others and checks what is sent, what is reported
 * and what is remembered afterwards. The first fixture runs the copy against a register map in
 * memory, where chosen addresses refuse a read or a write, and judges it by the report and the
 * accepted writes. The second goes through the whole service over a scripted link, so that
 * read-only mode, cached values and reading back take part. Settings lie in blocks by channel:
 * channel n of a setting is at the block's start plus n − 1.
 */
#include "config/channel_copy.h"
#include "catalogue/controller_registry.h"
#include "scripted_service.h"

#include <gtest/gtest.h>

using namespace keldra;
using namespace keldra::test;

namespace {

// Registers that were never set read as 0. The reader and writer keep a pointer to this object, so
// it has to stay in place until the copy has finished.
struct FakeScanner {
    QMap<int, int> regs;
    QSet<int> refuseRead;
    QSet<int> refuseWrite;
    QList<int> written;

    RegisterRead reader() {
        return [this](int addr) -> QCoro::Task<int> {
            // Thrown inside a coroutine, so the exception is held in the task and surfaces where
            // the task is awaited.
            if (refuseRead.contains(addr))
                throw ModbusException(QStringLiteral("Timeout"), ModbusFault::timedOut);
            co_return regs.value(addr);
        };
    }
    RegisterWrite writer() {
        return [this](int, int addr, int word) -> QCoro::Task<void> {
            if (refuseWrite.contains(addr))
                throw ModbusException(QStringLiteral("Slave exception: Illegal data value"), ModbusFault::refused, 3);
            // Reached only by accepted writes. A refused one leaves both the log and the register
            // as they were, so the size of written counts what really arrived.
            written.append(addr);
            regs[addr] = word;
            co_return;
        };
    }
};

class CopyTest : public ::testing::Test {
protected:
    ChannelCopyReport copy(int source, QList<int> targets) {
        return runTask(copyScannerChannel(registry, source, QStringLiteral("KD-SCU-08"), scanner.reader(), targets,
                                          scanner.writer()));
    }
    // Returns the text of a refusal, or an empty string if the copy ran. A bad choice of channels
    // must be reported as a transport fault, which sets it apart from a refusal by the device.
    QString refusal(int source, QList<int> targets) {
        try {
            copy(source, targets);
        } catch (const ModbusException &e) {
            EXPECT_EQ(e.fault(), ModbusFault::transport);
            return e.message();
        }
        return {};
    }
    ControllerRegistry registry;
    FakeScanner scanner;
};

// Input type and resolution lead because the scanner interprets later values through them. The
// offsets are block starts, the same for any channel: channel 3's resolution is at 21 + 2 = 23.
TEST_F(CopyTest, TheCopyListPutsInputTypeAndResolutionFirst) {
    for (const QString &model : {QStringLiteral("KD-SCU-08"), QStringLiteral("KD-SCV-08")}) {
        const auto params = scannerCopyParams(registry, 3, model);
        QStringList codes;
        QList<int> offsets;
        for (const auto &p : params) {
            codes << p.code;
            offsets << p.offset;
        }
        EXPECT_EQ(offsets, (QList<int>{5, 21, 29, 37, 45, 53, 61, 77, 85, 93, 101, 109, 117}));
        EXPECT_EQ(codes.join(u' '), QStringLiteral("InP rS3 oFS LL3 HL3 DCL DCH A1S A2S A1H A2H AL1 AL2"));
    }
}

// One bad target refuses the whole request, even after a good one as in {3, 1}. With two faults,
// as in {9, 1}, one message is given, and it names channel 9.
TEST_F(CopyTest, ChannelChoicesAreCheckedBeforeAnythingIsRead) {
    struct Case {
        int source;
        QList<int> targets;
        QString message;
    };
    const Case cases[] = {
        {0, {2}, QStringLiteral("Channel 0 is not a channel on this scanner")},
        {1, {}, QStringLiteral("Choose at least one channel to copy to")},
        {1, {3, 1}, QStringLiteral("Channel 1 cannot be copied onto itself")},
        {1, {9, 1}, QStringLiteral("Channel 9 is not a channel on this scanner")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(refusal(c.source, c.targets), c.message);
    }
    EXPECT_TRUE(scanner.written.isEmpty());
}

TEST_F(CopyTest, Reports) {
    struct Case {
        const char *label;
        QSet<int> refuseRead;
        QSet<int> refuseWrite;
        int source;
        QList<int> targets;
        QString summary;
        int writes;
    };
    // Thirteen settings for three targets make 39 writes. In the second row, channel 2 takes all
    // 13 and channel 3 only its input type before 21 + 2 is refused, giving 14 of 26. In the last
    // row the failure at 29 comes after two good reads, yet nothing is written: the source is read
    // completely before the first write.
    const QList<Case> cases = {
        {"all written", {}, {}, 1, {6, 2, 4}, QStringLiteral("Copied 13 parameters from channel 1 to channels 2, 4 and 6."), 39},
        {"resolution refused on one target", {}, {21 + 2}, 1, {2, 3},
         QStringLiteral("Copied 14 of 26 parameters from channel 1. Channel 2 took a complete copy. Channel 3 now hold "
                        "a mixture of old and new values. Channel 3 stopped at the input type or the resolution, so "
                        "the values after it were not sent: they would have been read through the wrong one. "
                        "Failed: CH3 rS1 (Slave exception: Illegal data value). Copy again to finish."),
         14},
        {"a DC limit refusal does not stop the target", {}, {53 + 1}, 1, {2},
         QStringLiteral("Copied 12 of 13 parameters from channel 1. Channel 2 now hold a mixture of old and new "
                        "values. Failed: CH2 DCL (Slave exception: Illegal data value). Copy again to finish."),
         12},
        {"source read fails on the third setting", {29}, {}, 1, {2},
         QStringLiteral("Nothing was copied. Channel 1 could not be read: oFS — Timeout"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh scanner for each row, or the write count and refusals of the row before would
        // carry over.
        scanner = FakeScanner{};
        scanner.refuseRead = c.refuseRead;
        scanner.refuseWrite = c.refuseWrite;
        const auto report = copy(c.source, c.targets);
        EXPECT_EQ(report.summary(), c.summary);
        EXPECT_EQ(scanner.written.size(), c.writes);
    }
}

TEST_F(CopyTest, EightFailuresNameSixAndCountTheRest) {
    // Every setting after the first two refused on channel 2: 11 failures, named by the source's codes.
    for (int start : {29, 37, 45, 53, 61, 77, 85, 93, 101, 109, 117})
        scanner.refuseWrite.insert(start + 1);
    const auto report = copy(1, {2});
    // None of the refused settings is the input type or resolution, so the copy carries on through
    // all of them. The summary names six and counts the other five.
    EXPECT_EQ(report.failures.size(), 11);
    EXPECT_TRUE(report.summary().contains(
        QStringLiteral("Failed: CH2 oFS, CH2 LL1, CH2 HL1, CH2 DCL, CH2 DCH, CH2 A1S and 5 more (Slave exception: ")))
        << report.summary().toStdString();
    EXPECT_EQ(report.failures.first().text(), QStringLiteral("CH2 oFS: Slave exception: Illegal data value"));
}

// Channel numbers are sorted whatever order they were chosen in, and empty input is accepted by
// both functions.
TEST(ChannelCopyText, Lists) {
    EXPECT_EQ(channelList({}), QStringLiteral("no channels"));
    EXPECT_EQ(channelList({4}), QStringLiteral("channel 4"));
    EXPECT_EQ(channelList({7, 2, 5}), QStringLiteral("channels 2, 5 and 7"));
    EXPECT_EQ(sentenceCase(QStringLiteral("channels 2 and 3")), QStringLiteral("Channels 2 and 3"));
    EXPECT_EQ(sentenceCase(QString()), QString());
}

class CopyOnTheBusTest : public ScriptedServiceTest {};

TEST_F(CopyOnTheBusTest, PreconditionsAndTheCachesAfterACopy) {
    make(fastTimings());
    connectTo();
    const auto refusal = [&](int source, QList<int> targets) {
        try {
            runTask(service->copyChannelParameters(source, targets));
        } catch (const ModbusException &e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(refusal(1, {2}), QStringLiteral("Keldra 4410 has no channels to copy between"));
    runTask(service->disconnect());
    // The model is settled on connecting, so these registers are changed while disconnected and
    // take effect with the next connectTo.
    registers[2] = 30008;
    registers[5] = 3;   // InP1: TC K
    registers[21] = 0;  // rS1
    registers[45] = 900; // HL1
    connectTo();
    EXPECT_EQ(refusal(1, {2}), QStringLiteral("Read-only mode is on — enable writes in Settings first"));
    service->setReadOnly(false);
    link->writes.clear();
    const auto report = runTask(service->copyChannelParameters(1, {2}));
    EXPECT_TRUE(report.ok()) << report.summary().toStdString();
    EXPECT_EQ(registers.value(6), 3);
    EXPECT_EQ(registers.value(46), 900);
    // The channel list counts from zero, so index 1 is channel 2. The caches must already hold the
    // new values when the copy returns.
    EXPECT_EQ(service->dashboard().channels[1].inputType, 3);
    EXPECT_NEAR(service->paramValues().value(46), 900.0, 1e-9);

    // Channel 2's HL acknowledges the copy and keeps its value: that setting is not copied, and the
    // report says what the scanner holds.
    registers[45] = 950;
    // Kept before the responder is replaced, since the new one passes all other frames on to it.
    const auto answer = link->responder;
    link->responder = [this, answer](const QByteArray &frame) {
        // Function 6 writes a single register and is normally answered by an echo of the request,
        // with the address in bytes 2 and 3, high byte first. Sending the frame back therefore
        // looks like success while register 46 keeps its 900.
        if (quint8(frame.at(1)) == 6 && ((quint8(frame.at(2)) << 8) | quint8(frame.at(3))) == 45 + 1) {
            link->injectLater(frame, std::chrono::milliseconds(2));
            return;
        }
        answer(frame);
    };
    const auto kept = runTask(service->copyChannelParameters(1, {2}));
    EXPECT_FALSE(kept.ok());
    ASSERT_EQ(kept.failures.size(), 1) << kept.summary().toStdString();
    EXPECT_EQ(kept.failures.first().label(), QStringLiteral("CH2 HL1"));
    EXPECT_TRUE(kept.failures.first().message.startsWith(QStringLiteral("Written, but the scanner reports 900")))
        << kept.failures.first().text().toStdString();
    EXPECT_EQ(registers.value(46), 900);
    // The cache follows what the scanner holds, 900, and not the 950 that was sent.
    EXPECT_NEAR(service->paramValues().value(46), 900.0, 1e-9);
}

} // namespace
