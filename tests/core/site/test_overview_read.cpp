// One slave's overview read against a scripted device that answers some reads with an exception:
// a block it refuses is read register by register in the same read, and a device too busy to
// answer is a miss that leaves the values as they were, never an alarm word read as clear.
#include "site/overview_read.h"

#include "catalogue/register_metadata.h"
#include "scripted_service.h"

#include <gtest/gtest.h>

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

class OverviewReadTest : public ScriptedServiceTest {
protected:
    void SetUp() override {
        make(fastTimings());
        service->setModelOverride(QStringLiteral("Keldra 4410"));
        connectTo();
    }
};

TEST_F(OverviewReadTest, AnExceptionNeverShowsAnAlarmWordAsClear) {
    const HardwareProfile &p = hardwareProfileFor(QStringLiteral("Keldra 4410"));
    struct Case {
        const char *label;
        int code;          // the exception the device answers a read covering the fault word with
        bool singleToo;    // also when the fault word is asked alone
        bool complete;     // the overview counts as current
        int faultWord;     // what the overview shows afterwards (a miss leaves the last full read's)
        bool unread;       // the alarms are not known
    };
    const Case cases[] = {
        // A block across a register it does not have: the same read asks again one by one.
        {"a block refused as an illegal address", 2, false, true, 0x0009, false},
        // A fault word the model documents and the device does not have: current, its alarms not known.
        {"the fault word itself refused", 2, true, true, 0x0000, true},
        // Busy or failing: it said nothing of its values.
        {"busy", 6, true, false, 0x0001, false},
        {"device failure", 4, true, false, 0x0001, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        registers[p.fault1Reg] = 0x0009;
        registers[p.roomReg] = 45;
        link->responder = [this, &c, &p](const QByteArray &frame) {
            const int addr = (quint8(frame.at(2)) << 8) | quint8(frame.at(3));
            const int count = (quint8(frame.at(4)) << 8) | quint8(frame.at(5));
            const bool covers = addr <= p.fault1Reg && p.fault1Reg < addr + count;
            if (quint8(frame.at(1)) == 3 && covers && (count > 1 || c.singleToo)) {
                link->injectLater(exceptionReply(quint8(frame.at(0)), 3, c.code), 2ms);
                return;
            }
            QList<quint16> words;
            for (int i = 0; i < count; ++i)
                words.append(registers.value(addr + i));
            link->injectLater(registerReply(quint8(frame.at(0)), 3, words), 2ms);
        };
        DashboardData d;
        d.setModel(QStringLiteral("Keldra 4410"));
        d.faultWord1 = 0x0001; // what the last full read showed
        OverviewBook book;
        const OverviewOutcome outcome = runTask(readOverview(*service, 7, d, book));
        EXPECT_EQ(outcome.complete, c.complete);
        EXPECT_TRUE(outcome.answered());
        EXPECT_EQ(d.faultWord1, c.faultWord);
        EXPECT_EQ(d.alarmsUnread, c.unread);
    }
}

} // namespace
