// The scanner's home, channels and alarms tabs on real widgets, against keldra-sim through a real
// pseudo-terminal: tiles, chips and borders, the grid at the 900 px switch, the reading control,
// the alarm status registers and what a screen reader hears.
#include "catalogue/controller_registry.h"
#include "coro_test.h"
#include "pages/scanner/channel_tile.h"
#include "pages/scanner/scanner_alarms_page.h"
#include "pages/scanner/scanner_home_page.h"
#include "pages/scanner/scanner_read_control.h"
#include "pages/scanner/scanner_set_page.h"
#include "shell/home_screen.h"
#include "shell/stacked_page.h"
#include "shell/theme.h"
#include "sim_process.h"
#include "ui_fixture.h"
#include "widgets/alarm_lamp.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;
using keldra::test::spinUntil;

namespace {

// ---- Pure texts and colours of a channel ----------------------------------------------------

ScannerChannel channel(int number, std::optional<int> inputType, std::optional<int> clip, std::optional<int> pv,
                       bool alarm1 = false, bool alarm2 = false) {
    ScannerChannel c;
    c.number = number;
    c.inputType = inputType;
    c.clipStatus = clip;
    // Fixed for every case, yet it does not always count: a value of 253 with type 0 reads 25.3,
    // while 400 with type 2 reads 400.
    c.resolution = 1;
    c.processValue = pv;
    c.alarm1 = alarm1;
    c.alarm2 = alarm2;
    return c;
}

TEST(ChannelTexts, chipReadingColourBorderAndSpokenText) {
    // One row holds a channel and all that is expected of it. The name is printed on a failure,
    // since the loop goes on to the next row.
    struct Case {
        const char *name;
        ScannerChannel c;
        QString chip, reading, spoken;
        QColor readingColour, border;
    };
    const QColor muted = colors::muted(), amber = colors::warmAmber(), red = colors::alarmRed(), line = colors::line();
    // The rows pin which state wins. A skipped channel hides a value it does hold, saturation
    // keeps the value but turns it amber, and an alarm turns the border red even when the channel
    // is saturated. An alarm leaves the reading's own colour alone: the measuring row stays white
    // and the last saturated one amber.
    const QList<Case> cases{
        {"unread", channel(3, {}, {}, {}), u"NOT READ"_s, u"--"_s, u"Channel 3, no value, not read"_s, muted, line},
        {"clipOnlyKnown", channel(2, {}, 7, {}), u"CLIP 7"_s, u"--"_s, u"Channel 2, no value, clip status 7"_s, muted,
         line},
        {"measuring", channel(3, 0, 0, 253, true), QString(), u"25.3"_s, u"Channel 3, 25.3 °C, alarm 1 active"_s,
         Qt::white, red},
        {"skippedHidesItsValue", channel(1, 0, 1, 253), u"SKIPPED"_s, u"--"_s, u"Channel 1, no value, skipped"_s,
         muted, line},
        {"saturatedLow", channel(4, 0, 2, 100), u"SAT LOW"_s, u"10.0"_s, u"Channel 4, 10.0 °C, saturated low"_s, amber,
         amber},
        {"saturatedHigh", channel(6, 2, 3, 400), u"SAT HIGH"_s, u"400"_s, u"Channel 6, 400 °C, saturated high"_s,
         amber, amber},
        {"saturatedBothInAlarmIsRed", channel(6, 2, 4, 400, false, true), u"SAT LOW+HIGH"_s, u"400"_s,
         u"Channel 6, 400 °C, saturated low and high, alarm 2 active"_s, amber, red},
        {"openInput", channel(8, 8, 0, 32767), QString(), u"OPEN"_s, u"Channel 8, input open"_s, muted, line},
        {"currentInput", channel(3, 10, 0, 1234), QString(), u"123.4"_s, u"Channel 3, 123.4 mA"_s, Qt::white, line},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(channelChipText(c.c), c.chip) << c.name;
        EXPECT_EQ(c.c.reading(), c.reading) << c.name;
        EXPECT_EQ(channelSpokenText(c.c), c.spoken) << c.name;
        EXPECT_EQ(channelReadingColour(c.c), c.readingColour) << c.name;
        EXPECT_EQ(channelBorderColour(c.c), c.border) << c.name;
    }
}

TEST(ChannelTexts, captionNamesTheRawWordOfAnOpenInputOnly) {
    // The parameter definitions come from the built-in catalogue, so the captions are tested with
    // no simulator or connection.
    const QList<ParamDef> params = builtinParamsFor(u"KD-SCU-08"_s);
    // The raw word is shown unsigned: 0xFC18 is 64536 as a plain 16-bit number and 64536 - 65536 =
    // -1000 as a signed one. The caption must give 64536, the word as it is in the register.
    const QList<std::tuple<ScannerChannel, QString>> cases{
        {channel(8, 8, 0, 32767), u"TC T · °C · PV raw 32767"_s},
        {channel(8, 8, 0, 0xFC18), u"TC T · °C · PV raw 64536"_s}, // -1000 read as signed
        {channel(8, 8, 0, 9999), u"TC T · °C"_s},                   // the largest ordinary value
        {channel(1, 0, 0, 253), u"RTD 0.1 C"_s},
        {channel(7, 256, 0, 385), u"RTD 0.1 F"_s},
        {channel(2, {}, {}, {}), u"Input type not read"_s},
    };
    for (const auto &[c, caption] : cases)
        EXPECT_EQ(channelTileCaption(c, params), caption) << caption.toStdString();
}

TEST(ScannerTexts, statusLineRegistersAndGridColumns) {
    // The first argument decides: until something has been read, the register values passed in are
    // left out of the line.
    EXPECT_EQ(scannerStatusLine(false, 5, 0), u"Waiting for the first read"_s);
    EXPECT_EQ(scannerStatusLine(true, 5, 128), u"Alarm status 40126 5 · 40127 128"_s);
    // The hex part is padded to four digits and the decimal part is not padded, so 0xAB gives
    // 0x00AB and 171.
    const QList<QPair<int, QString>> registers{
        {0, u"0x0000 · 0"_s}, {5, u"0x0005 · 5"_s}, {0xAB, u"0x00AB · 171"_s}, {65535, u"0xFFFF · 65535"_s}};
    for (const auto &[value, text] : registers)
        EXPECT_EQ(scannerStatusRegisterText(value), text);
    // The switch includes 900 itself: one pixel less gives two columns.
    EXPECT_EQ(scannerGridColumns(899), 2);
    EXPECT_EQ(scannerGridColumns(900), 4);
}

TEST(ScannerGroups, channelAndDeviceGroups) {
    // Each channel's first address is its input type, found at 5 + channel - 1, which is 7 for
    // channel 3.
    const ParamGroup three = scannerChannelGroup(3);
    EXPECT_EQ(three.code, u"CH3"_s);
    EXPECT_EQ(three.title, u"Channel 3"_s);
    EXPECT_EQ(three.addrs, scannerChannelAddrs(3));
    EXPECT_EQ(three.addrs.first(), 7);
    const ParamGroup device = scannerDeviceGroup();
    EXPECT_TRUE(device.code.isEmpty());
    EXPECT_EQ(device.title, u"Device"_s);
    // The device's own registers are addresses 0 to 4, directly below channel 1's input type at 5.
    EXPECT_EQ(device.addrs, (QList<int>{0, 1, 2, 3, 4}));
}

// ---- Against the simulator ------------------------------------------------------------------

// Every accessible name under a widget, depth first.
void collectNames(QAccessibleInterface *node, QStringList &names, int depth = 0) {
    // A missing interface ends the branch quietly, and the depth limit stops the walk if the tree
    // is very deep or loops back on itself.
    if (!node || depth > 40)
        return;
    const QString name = node->text(QAccessible::Name);
    // A node without a name adds nothing, but its children are still visited below, so plain
    // containers do not hide what they hold.
    if (!name.isEmpty())
        names << name;
    for (int i = 0; i < node->childCount(); ++i)
        collectNames(node->child(i), names, depth + 1);
}

QStringList accessibleNames(QWidget *widget) {
    QStringList names;
    // The walk copes with a null interface, so a widget that has none gives an empty list and the
    // caller's contains() checks fail.
    collectNames(QAccessible::queryAccessibleInterface(widget), names);
    return names;
}

// Runs the pages against a simulated scanner and counts finished poll cycles, so that a test can
// wait for values read after its own register changes instead of for a fixed time.
class ScannerPagesTest : public keldra::test::UiFixture {
protected:
    void SetUp() override {
        // The base class goes first because the service it provides is connected to on the next
        // line.
        UiFixture::SetUp();
        QObject::connect(service.get(), &ModbusService::pollCycleFinished, [this] { ++cycles; });
    }

    // Connects to a simulated scanner; with polling off nothing is read after detection.
    void connectTo(const QString &model, bool polling = true) {
        ASSERT_TRUE(sim.start({u"--model"_s, model})) << sim.errorText().toStdString();
        // Set before connecting, so that a test that asks for no polling does not get a cycle in
        // between.
        service->setContinuousRead(polling);
        ASSERT_TRUE(keldra::test::runTask(service->connect(SerialDeviceInfo::desktop(sim.linkPath()))))
            << service->status().toStdString();
        // The model is compared as the service reports it after connecting, so a wrong detection
        // fails here and not in some later check of a page.
        ASSERT_EQ(service->dashboard().model, model);
    }
    // Waits until two more poll cycles ended: the second began after anything set before.
    bool freshCycle() {
        // With 4 cycles counted the target is 6. Cycle 5 may have been under way when a register
        // was set and may have read the old value, while cycle 6 started after it.
        const int target = cycles + 2;
        // Gives false when the cycles do not come in time, so callers wrap it in ASSERT_TRUE. With
        // polling off it can only time out.
        return spinUntil([&] { return cycles >= target; }, std::chrono::seconds(8));
    }
    void set(const QString &command) { ASSERT_EQ(sim.command(command), u"ok"_s) << command.toStdString(); }

    keldra::test::SimProcess sim;
    // Only differences count: tests compare it with a value taken earlier, not with a fixed
    // number.
    int cycles = 0;
};

TEST_F(ScannerPagesTest, beforeTheFirstReadEveryTileWaitsThenFollowsTheScanner) {
    ScannerHomePage page(*service);
    page.resize(1000, 900);
    page.show();
    // The page is built and shown before the connection exists, so this also covers a page that
    // learns its model later.
    connectTo(u"KD-SCU-08"_s, false);

    EXPECT_EQ(page.statusLine(), u"Waiting for the first read"_s);
    // isHidden() tells whether the widget itself was hidden, whatever its parents do; isVisible()
    // would also be false under a hidden parent.
    EXPECT_TRUE(page.banner()->isHidden());
    for (ChannelTile *tile : page.tiles()) {
        EXPECT_EQ(tile->reading(), u"--"_s) << tile->number();
        EXPECT_EQ(tile->readingColour(), colors::muted()) << tile->number();
        EXPECT_EQ(tile->chip()->text(), u"NOT READ"_s) << tile->number();
        EXPECT_FALSE(tile->chip()->isHidden());
    }

    // Channel 1 skipped, channel 6 (saturated high on this simulator) in alarm 1, channel 8 open.
    set(u"set holding 13 1"_s);
    set(u"set holding 125 0x20"_s);
    set(u"set holding 126 0"_s);
    // Reading starts only after all three registers are set, so no cycle sees a half-made state.
    // Bit 5 of 0x20 stands for channel 6, and clip status 1 marks channel 1 as skipped.
    service->setContinuousRead(true);
    ASSERT_TRUE(freshCycle());

    const QList<ChannelTile *> &tiles = page.tiles();
    EXPECT_EQ(tiles[0]->reading(), u"--"_s);
    EXPECT_EQ(tiles[0]->chip()->text(), u"SKIPPED"_s);
    EXPECT_EQ(tiles[0]->chip()->colour(), colors::muted());

    EXPECT_EQ(tiles[1]->chip()->text(), QString()); // measuring: no chip at all
    EXPECT_TRUE(tiles[1]->chip()->isHidden());
    EXPECT_EQ(tiles[1]->readingColour(), QColor(Qt::white));
    EXPECT_EQ(tiles[1]->borderColour(), colors::line());
    EXPECT_EQ(tiles[1]->caption(), u"TC K · °C"_s);

    // Kept in a variable because the same tile is checked again below, once its alarm is cleared.
    ChannelTile *saturated = tiles[5];
    EXPECT_EQ(saturated->reading(), u"400"_s);
    EXPECT_EQ(saturated->chip()->text(), u"SAT HIGH"_s);
    EXPECT_EQ(saturated->chip()->colour(), colors::warmAmber());
    EXPECT_EQ(saturated->readingColour(), colors::warmAmber());
    EXPECT_EQ(saturated->borderColour(), colors::alarmRed()); // the alarm wins over saturation
    EXPECT_TRUE(saturated->lamp1()->isOn());
    EXPECT_FALSE(saturated->lamp2()->isOn());

    EXPECT_EQ(tiles[7]->reading(), u"OPEN"_s);
    EXPECT_EQ(tiles[7]->caption(), u"TC T · °C · PV raw 32767"_s);

    EXPECT_FALSE(page.banner()->isHidden());
    EXPECT_EQ(page.banner()->text(), u"ACTIVE ALARMS: CH6 A1"_s);
    // The line names registers by their 4xxxx reference, address + 40001, so address 125 is 40126.
    // The value is decimal: 0x20 shows as 32.
    EXPECT_EQ(page.statusLine(), u"Alarm status 40126 32 · 40127 0"_s);

    // Saturated without the alarm: amber border.
    set(u"set holding 125 0"_s);
    // Clearing the register is not enough: the tile changes only when a later cycle has read the
    // zero.
    ASSERT_TRUE(freshCycle());
    EXPECT_EQ(saturated->borderColour(), colors::warmAmber());
    EXPECT_TRUE(page.banner()->isHidden());

    // The tiles must be heard with the same sentences that the text tests expect of
    // channelSpokenText, so the reading and its state come as one name.
    const QStringList names = accessibleNames(&page);
    EXPECT_TRUE(names.contains(u"Channel 6, 400 °C, saturated high"_s)) << names.join(u" | "_s).toStdString();
    EXPECT_TRUE(names.contains(u"Channel 8, input open"_s));
    EXPECT_TRUE(names.contains(u"Channel 1, no value, skipped"_s));
}

TEST_F(ScannerPagesTest, theSameTilesMoveBetweenTwoAndFourColumnsAt900Pixels) {
    HomeScreen home(*service, *bridges, nullptr);
    home.resize(1280, 800);
    home.show();
    connectTo(u"KD-SCV-08"_s);
    ASSERT_TRUE(spinUntil([&] { return !home.connectionPageShown(); }));
    auto *page = qobject_cast<ScannerHomePage *>(home.tabPage(PageKind::home));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(home.currentPage(), page);
    // A copy and not a reference, so that the comparison at the end of each width can notice tiles
    // that were replaced.
    const QList<ChannelTile *> tiles = page->tiles();

    // Row of each tile by its place on screen.
    auto rows = [&] {
        // Runs pending layout work first; otherwise the positions could still be those of the
        // previous width.
        QApplication::processEvents();
        QList<int> ys;
        for (ChannelTile *tile : tiles)
            ys << tile->mapTo(page, QPoint(0, 0)).y();
        return ys;
    };
    // From the second entry on, each width changes the column count, so the wait below cannot pass
    // on the count left from the step before. 900 to 899 crosses the switch by a single pixel.
    const QList<std::tuple<int, int>> widths{{900, 4}, {899, 2}, {1280, 4}, {420, 2}};
    for (const auto &[width, columns] : widths) {
        home.resize(width, 800);
        home.resize(width, 800);
        ASSERT_TRUE(spinUntil([&] { return page->columns() == columns; })) << width;
        const QList<int> ys = rows();
        for (int i = 0; i < tiles.size(); ++i) {
            // (i / columns) * columns is the first tile of the row. With i = 6, four columns give
            // 4, so tile 7 must be level with tile 5; two columns give 6, so tile 7 starts a row
            // itself.
            EXPECT_EQ(ys[i], ys[(i / columns) * columns]) << "tile " << i + 1 << " at " << width;
            // Tiles of the first row have none above them to compare with.
            if (i >= columns) {
                EXPECT_GT(ys[i], ys[i - columns]) << "tile " << i + 1 << " at " << width;
            }
        }
        // Kept, not made again.
        EXPECT_EQ(page->tiles(), tiles);
    }
}

TEST_F(ScannerPagesTest, stoppingContinuousReadingKeepsTheLastValues) {
    ScannerHomePage home(*service);
    // Both pages share one service, so a change made with one page's control must show on the
    // other's.
    ScannerAlarmsPage alarms(*service);
    home.show();
    alarms.show();
    connectTo(u"KD-SCU-08"_s);
    set(u"set holding 69 222"_s); // channel 1, RTD 0.1: 22.2 °C
    ASSERT_TRUE(freshCycle());
    EXPECT_EQ(home.tiles()[0]->reading(), u"22.2"_s);
    EXPECT_EQ(home.readControl()->button()->text(), u"Stop"_s);
    EXPECT_EQ(home.readControl()->text(), u"Reading continuously, every 3 s"_s);

    // From the keyboard: the focused button takes Enter.
    home.readControl()->button()->setFocus();
    QTest::keyClick(home.readControl()->button(), Qt::Key_Return);
    EXPECT_FALSE(service->continuousRead());
    // Only the home page's button was pressed; the alarms page has to follow through the service.
    for (ScannerReadControl *control : {home.readControl(), alarms.readControl()}) {
        EXPECT_EQ(control->button()->text(), u"Read Cont"_s);
        EXPECT_EQ(control->text(), u"Reading stopped — values are from the last read"_s);
    }
    // Whatever cycle was under way ends; after that the page shows what it last read.
    keldra::test::spinFor(std::chrono::milliseconds(400));
    // Taken after the pause, as a cycle still under way could have changed it. The cycle count on
    // the next line is the baseline for the same reason.
    const QString shown = home.tiles()[0]->reading();
    const int cyclesBefore = cycles;
    set(u"set holding 69 333"_s);
    keldra::test::spinFor(std::chrono::milliseconds(1200)); // four poll periods of the fixture
    EXPECT_EQ(cycles, cyclesBefore);
    EXPECT_EQ(home.tiles()[0]->reading(), shown);
    // Stopping must not look like never having read: the status line keeps its register values.
    EXPECT_NE(home.statusLine(), u"Waiting for the first read"_s);

    // Read Cont reads again at once.
    alarms.readControl()->button()->click();
    EXPECT_TRUE(service->continuousRead());
    // 333 was written while reading was stopped, so 33.3 can only appear through a new read. This
    // time the other page's button was used.
    ASSERT_TRUE(spinUntil([&] { return home.tiles()[0]->reading() == u"33.3"_s; }, std::chrono::seconds(5)));
    EXPECT_EQ(home.readControl()->button()->text(), u"Stop"_s);
}

TEST_F(ScannerPagesTest, theAlarmsPageListsActiveAlarmsAndTheRawStatusRegisters) {
    ScannerAlarmsPage page(*service);
    page.resize(700, 1000);
    page.show();
    connectTo(u"KD-SCU-08"_s);

    set(u"set holding 125 0"_s);
    set(u"set holding 126 0"_s);
    // Both registers are cleared first, so the empty state does not depend on what the simulator
    // starts with.
    ASSERT_TRUE(freshCycle());
    EXPECT_TRUE(page.showsNoAlarms());
    EXPECT_TRUE(page.activeRows().isEmpty());
    EXPECT_EQ(page.statusValue(1), u"0x0000 · 0"_s);
    EXPECT_EQ(page.statusValue(2), u"0x0000 · 0"_s);

    // Bits 0 and 2 of alarm 1, bit 7 of alarm 2.
    set(u"set holding 125 5"_s);
    set(u"set holding 126 0x80"_s);
    ASSERT_TRUE(freshCycle());
    EXPECT_FALSE(page.showsNoAlarms());
    // 5 is bits 0 and 2, which gives CH1 and CH3; 0x80 is bit 7, which gives CH8. The comparison
    // also fixes the order of the rows.
    EXPECT_EQ(page.activeRows(), (QStringList{u"CH1 · Alarm 1"_s, u"CH3 · Alarm 1"_s, u"CH8 · Alarm 2"_s}));
    EXPECT_EQ(page.statusValue(1), u"0x0005 · 5"_s);
    EXPECT_EQ(page.statusValue(2), u"0x0080 · 128"_s);
    const auto &lines = page.channelLines();
    EXPECT_TRUE(lines[0].lamp1->isOn());
    EXPECT_FALSE(lines[1].lamp1->isOn());
    EXPECT_TRUE(lines[2].lamp1->isOn());
    EXPECT_TRUE(lines[7].lamp2->isOn());
    // The two lamps of a channel are separate: channel 8 has only its alarm 2 on.
    EXPECT_FALSE(lines[7].lamp1->isOn());
    // An active alarm does not replace the reading; the open input is still named.
    EXPECT_EQ(lines[7].reading->text(), u"OPEN"_s);
    EXPECT_EQ(lines[1].caption->text(), u"TC K · °C"_s);

    set(u"set holding 125 65535"_s);
    ASSERT_TRUE(freshCycle());
    // The scanner has eight channel lines, but the status value shows all 16 bits of the register
    // as read, not just the bits that have a channel.
    EXPECT_EQ(page.statusValue(1), u"0xFFFF · 65535"_s);

    const QStringList names = accessibleNames(&page);
    EXPECT_TRUE(names.contains(u"40126 · Alarm-1 status"_s));
    EXPECT_TRUE(names.contains(u"0xFFFF · 65535"_s));
    EXPECT_TRUE(names.contains(u"CH8 · Alarm 2"_s));
}

TEST_F(ScannerPagesTest, channelRowsFollowTheChannelsAndOpenTheirGroupFromTheKeyboard) {
    HomeScreen home(*service, *bridges, nullptr);
    home.resize(1280, 800);
    home.show();
    connectTo(u"KD-SCU-08"_s);
    set(u"set holding 125 4"_s); // channel 3 in alarm 1
    ASSERT_TRUE(freshCycle());
    ASSERT_TRUE(spinUntil([&] { return !home.connectionPageShown(); }));
    // Tab 1 is the channels tab; the cast below gives null if another page stands there.
    home.selectTab(1);
    auto *page = qobject_cast<ScannerSetPage *>(home.currentPage());
    ASSERT_NE(page, nullptr);

    const QList<EntryRow *> rows = page->channelRows();
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows[2]->title(), u"Channel 3"_s);
    EXPECT_EQ(rows[2]->badge(), u"CH3"_s);
    EXPECT_EQ(rows[2]->badgeColour(), colors::alarmRed());
    EXPECT_EQ(rows[1]->badgeColour(), colors::accent());
    // The reading is taken from the dashboard, so the check needs no fixed number from the
    // simulator; only the type and unit are fixed.
    EXPECT_EQ(rows[1]->subtitle(), service->dashboard().channels[1].reading() + u" · TC K · °C"_s);
    // The row leaves out the raw word that the home tile's caption adds for an open input.
    EXPECT_EQ(rows[7]->subtitle(), u"OPEN · TC T · °C"_s);
    // The red badge says nothing to a screen reader, so the alarm has to be in the description as
    // words.
    EXPECT_TRUE(rows[2]->accessibleDescription().endsWith(u"alarm active"_s));
    EXPECT_EQ(page->deviceRow()->title(), u"Device"_s);
    EXPECT_EQ(page->deviceRow()->subtitle(), u"Firmware, model number, address, baud rate and parity"_s);

    // Tab order follows reading order: the read control, then the rows top to bottom.
    page->readControl()->button()->setFocus();
    // The focus chain also holds widgets that Tab would pass over, such as plain containers, so
    // the loop below skips those with NoFocus before comparing.
    QWidget *next = page->readControl()->button()->nextInFocusChain();
    while (next && next->focusPolicy() == Qt::NoFocus)
        next = next->nextInFocusChain();
    EXPECT_EQ(next, rows[0]);

    rows[4]->setFocus();
    QTest::keyClick(rows[4], Qt::Key_Return);
    // Checked with ASSERT because the next line uses the page on top of the stack.
    ASSERT_EQ(home.stackDepth(), 1);
    EXPECT_TRUE(home.topPage()->title().contains(u"Channel 5"_s)) << home.topPage()->title().toStdString();
    // Takes the channel page off again, so that the depth of 1 checked below can only come from
    // the device row.
    home.pop();
    page->deviceRow()->click();
    ASSERT_EQ(home.stackDepth(), 1);
    EXPECT_TRUE(home.topPage()->title().contains(u"Device"_s)) << home.topPage()->title().toStdString();
}

} // namespace
