// The controller Alarms tab against keldra-sim: the "RCX 3050" repeated code, the "VM 140" fault
// log, a pack model's raw fault register, and the logged values; the wide dashboard's alarm
// panel for a model without a table.
#include "coro_test.h"
#include "pages/controller/controller_alarms_page.h"
#include "pages/controller/controller_home_page.h"
#include "pages/controller/cryo_alarm_list.h"
#include "pages/controller/cryo_overview.h"
#include "shell/home_screen.h"
#include "sim_process.h"
#include "ui_fixture.h"
#include "widgets/relay_strip.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinUntil;

namespace {

// The fixture puts a shown HomeScreen on top of the service and bridges that UiFixture supplies,
// and owns one simulator process. A test calls start() with a model and the fault words it wants,
// then page() to open the Alarms tab, and compares what the page shows with those words. Polling
// reaches the page only while events run, so tests wait with spinUntil before they look at a
// changed state.
class AlarmsPageTest : public keldra::test::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        home = std::make_unique<HomeScreen>(*service, *bridges, nullptr);
        home->resize(1280, 800);
        home->show();
    }
    // The base teardown runs while the screen still exists; home is destroyed after it, and sim
    // goes last, with the fixture object itself.
    void TearDown() override {
        UiFixture::TearDown();
        home.reset();
    }

    // Starts the simulator, gives it the commands, connects and waits for two full cycles so
    // that the words raised are in the live state.
    bool start(const QString &model, const QStringList &commands) {
        if (!sim.start({u"--model"_s, model}))
            return false;
        // The commands go in before the connection is made, so the first poll already finds the
        // words set. A reply other than "ok" ends the start, which keeps a mistyped command from
        // passing as a quiet device.
        for (const QString &command : commands)
            if (sim.command(command) != u"ok")
                return false;
        if (!keldra::test::runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath()))))
            return false;
        return spinUntil([&] { return service->dashboard().lastUpdate.has_value(); }, std::chrono::seconds(8));
    }

    // Opens the tab as well as returning it. The cast gives null if the tab holds another kind of
    // page, so callers assert on the result before using it.
    ControllerAlarmsPage *page() { return qobject_cast<ControllerAlarmsPage *>(keldra::test::showTab(*home, PageKind::alarms)); }

    keldra::test::SimProcess sim;
    std::unique_ptr<HomeScreen> home;
};

QStringList column(const QList<QStringList> &lines, int index) {
    QStringList out;
    for (const QStringList &line : lines)
        out << line[index];
    return out;
}

TEST_F(AlarmsPageTest, beforeAnyPollEveryAlarmIsOk) {
    ControllerAlarmsPage *p = page();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->cardTitles(), (QStringList{u"Active Alarms"_s, u"All Alarm Status"_s, u"Logged Values"_s}));
    EXPECT_TRUE(p->showsNoActiveAlarms());
    EXPECT_EQ(column(p->statusLines(), 0), (QStringList{u"Ht"_s, u"Lt"_s, u"PP"_s, u"CPP"_s, u"do"_s, u"CF"_s}));
    // Comparing with six copies of "OK" checks the number of rows along with their state.
    EXPECT_EQ(column(p->statusLines(), 2), QStringList(6, u"OK"_s));
    EXPECT_EQ(p->loggedLow(), u"--"_s);
    EXPECT_EQ(p->loggedHigh(), u"--"_s);
    EXPECT_EQ(p->relayStrip()->relays().size(), 3);
}

TEST_F(AlarmsPageTest, rcx3050ShowsSpprOnceAtTheDigitalRow) {
    struct Case {
        const char *name;
        QStringList commands;
        QString digital, current;
    };
    // Each bit sets its value in its own word: bit 5 of address 26 gives 0x0020, bit 0 of address
    // 28 gives 0x0001. Both stand for SPPR, and either one must light the same single row.
    const QList<Case> cases{
        {"both bits", {u"raise 26 5"_s, u"raise 28 0"_s}, u"0x0020"_s, u"0x0001"_s},
        {"current only", {u"raise 28 0"_s}, u"0x0000"_s, u"0x0001"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(start(u"RCX 3050"_s, c.commands)) << service->status().toStdString();
        ControllerAlarmsPage *p = page();
        ASSERT_TRUE(spinUntil([&] { return !p->showsNoActiveAlarms(); }, std::chrono::seconds(5)));
        EXPECT_EQ(p->cardTitles(),
                  (QStringList{u"Active Alarms"_s, u"All Alarm Status"_s, u"Fault Registers"_s, u"Logged Values"_s}));
        EXPECT_EQ(p->activeRows(), (QList<QPair<QString, QString>>{{u"SPPR · SPPR Fault"_s, u"ALARM"_s}}));
        const QList<QStringList> lines = p->statusLines();
        EXPECT_EQ(lines.size(), 38);
        EXPECT_EQ(column(lines, 0).count(u"SPPR"_s), 1);
        // Stops the test before lines[5] could read past the end of a short list.
        ASSERT_GT(lines.size(), 5);
        EXPECT_EQ(lines[5], (QStringList{u"SPPR"_s, u"SPPR Fault"_s, u"ALARM"_s}));
        EXPECT_EQ(column(lines, 2).count(u"ALARM"_s), 1);
        const auto words = p->faultRegisterRows();
        ASSERT_EQ(words.size(), 5);
        // The label shows the address plus 40001: 26 becomes 40027 and 28 becomes 40029.
        EXPECT_EQ(words[0], (QPair<QString, QString>{u"40027 · Digital faults"_s, c.digital}));
        EXPECT_EQ(words[1], (QPair<QString, QString>{u"40029 · SPPR & current"_s, c.current}));
        EXPECT_EQ(words[4].first, u"40033 · HACCP"_s);

        // The next case starts the same simulator object again with other words, so this one is
        // disconnected and stopped first.
        keldra::test::runTask(service->disconnect());
        sim.stop();
    }
}

TEST_F(AlarmsPageTest, vm140ListsItsFaultLogWithTheOptionTexts) {
    QStringList commands{u"set holding 40 22"_s, u"set holding 43 53"_s};
    // The log spans registers 40 to 49. Zeroing the other eight leaves exactly two entries,
    // whatever the simulator starts with.
    for (int reg : {41, 42, 44, 45, 46, 47, 48, 49})
        commands << u"set holding %1 0"_s.arg(reg);
    ASSERT_TRUE(start(u"VM 140"_s, commands));
    ControllerAlarmsPage *p = page();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->cardTitles(),
              (QStringList{u"Active Alarms"_s, u"Fault Log · last 10"_s, u"All Alarm Status"_s, u"Logged Values"_s}));
    // Zero registers are skipped and the numbering closes up: 53 sits in register 43, the fourth
    // place, yet is listed as 2.
    EXPECT_EQ(p->faultLogLines(),
              (QList<QStringList>{{u"1"_s, u"Compressor HP Fault"_s, u"22"_s}, {u"2"_s, u"AFt Fault"_s, u"53"_s}}));
    EXPECT_FALSE(p->showsNoFaultsLogged());
    EXPECT_EQ(p->statusLines().size(), 37);

    // The log empties on the device: the page says so.
    EXPECT_EQ(sim.command(u"set holding 40 0"_s), u"ok"_s);
    EXPECT_EQ(sim.command(u"set holding 43 0"_s), u"ok"_s);
    ASSERT_TRUE(spinUntil([&] { return p->showsNoFaultsLogged(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(p->faultLogLines().isEmpty());
}

TEST_F(AlarmsPageTest, aPackModelShowsItsRawFaultRegister) {
    // QFile::open does not create missing directories, so the folder has to exist first.
    QDir().mkpath(dir.filePath(u"packs"_s));
    QFile pack(dir.filePath(u"packs/zeta-9.json"_s));
    ASSERT_TRUE(pack.open(QIODevice::WriteOnly));
    pack.write(R"({"schemaVersion": 1, "model": "Zeta 9", "version": 1,
                  "parameters": [{"addr": 30, "short": "SP", "scale": "temp", "min": -50, "max": 50}]})");
    // Closing flushes the text to disk, so load() below reads the whole pack.
    pack.close();
    registry->load();
    service->setModelOverride(u"Zeta 9"_s);
    // The simulator runs as a Keldra 4410 while the override makes the service treat it as Zeta 9.
    ASSERT_TRUE(start(u"Keldra 4410"_s, {u"set holding 21 0x1A"_s}));
    ASSERT_EQ(service->dashboard().model, u"Zeta 9"_s);
    ASSERT_TRUE(service->dashboard().alarmActive);

    ControllerAlarmsPage *p = page();
    EXPECT_EQ(p->cardTitles(), (QStringList{u"Active Alarms"_s, u"Fault Registers"_s, u"Logged Values"_s}));
    // alarmActive is true here, yet the pack gives no table to name an alarm from, so the list
    // stays empty and the raw word, padded to four hex digits, carries the news.
    EXPECT_TRUE(p->showsNoActiveAlarms());
    EXPECT_EQ(p->faultRegisterRows(), (QList<QPair<QString, QString>>{{u"Fault register"_s, u"0x001A"_s}}));
    EXPECT_TRUE(p->statusLines().isEmpty());

    // The dashboard's alarm panel names the code itself.
    auto *dashboard = qobject_cast<ControllerHomePage *>(keldra::test::showTab(*home, PageKind::home));
    ASSERT_TRUE(dashboard);
    EXPECT_EQ(dashboard->overview()->alarmList()->entries(),
              (QList<QPair<QString, QString>>{{u"ALARM"_s, u"ALARM"_s}}));
    home->resize(420, 860); // the narrow arrangement
    EXPECT_EQ(dashboard->narrow()->bannerText(), u"ACTIVE ALARMS: ALARM"_s);
}

TEST_F(AlarmsPageTest, activeAlarmsFollowTheDeviceAndTheLoggedValuesShow) {
    ASSERT_TRUE(start(u"Keldra 4410"_s, {u"raise 21 1"_s}));
    ControllerAlarmsPage *p = page();
    ASSERT_TRUE(spinUntil([&] { return !p->showsNoActiveAlarms(); }, std::chrono::seconds(5)));
    EXPECT_EQ(p->activeRows().first(), (QPair<QString, QString>{u"Ht · High Temperature"_s, u"ALARM"_s}));
    const DashboardData &d = service->dashboard();
    EXPECT_EQ(p->loggedLow(), service->fmtTemp(d.logLow));
    EXPECT_EQ(p->loggedHigh(), service->fmtTemp(d.logHigh));
    // Without this, the two comparisons above would also pass with both sides showing the "--"
    // placeholder.
    EXPECT_NE(p->loggedHigh(), u"--"_s);

    // Another alarm takes the first place in table order; the cleared one goes.
    EXPECT_EQ(sim.command(u"clear 21 1"_s), u"ok"_s);
    EXPECT_EQ(sim.command(u"raise 21 0"_s), u"ok"_s); // room probe failure
    // A poll may fall between the two commands and find no alarm at all, so the condition checks
    // for an empty list before it takes the first row.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto rows = p->activeRows();
            return !rows.isEmpty() && rows.first().first == u"PP · Room Probe Failure";
        },
        std::chrono::seconds(5)));
    // Looks through the whole list, since a cleared alarm could linger below the first row.
    for (const auto &row : p->activeRows())
        EXPECT_NE(row.first, u"Ht · High Temperature"_s);
}

} // namespace
