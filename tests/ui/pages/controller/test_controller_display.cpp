// What the controller pages compute from the live state: relay tables per model, probe and
// current texts, the defrost stage and registers, and the alarm rows of the Alarms page.
#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "pages/controller/controller_alarms_page.h"
#include "pages/controller/controller_display.h"
#include "shell/theme.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

using namespace keldra;
using namespace Qt::StringLiterals;

namespace {

// One case of the relay test: relaysFor(model, relayBits) is flattened with describe() and must
// equal relays in content and order. An empty second field, as in "Evaporator||-|off", stands for
// a relay without a tag.
struct RelayCase {
    QString model;
    int relayBits;
    // label/tag/hot/on per relay, in display order: "Compressor|R1|-|on"
    QStringList relays;
};

// Turns a relay into one string, so that whole lists compare as a QStringList and a mismatch
// prints readable text. An untagged relay keeps its empty field.
QString describe(const RelayState &r) {
    return r.def.label + u'|' + r.def.tag + u'|' + (r.def.hot ? u"hot"_s : u"-"_s) + u'|' + (r.on ? u"on"_s : u"off"_s);
}

// The bit that drives a relay comes from the model's table and not from its place in the list. On
// a Keldra 4410 the word 0b010 has just bit 1 set and turns on the first relay shown, the
// compressor; 0b101 turns on the second and third.
TEST(RelaysFor, followTheModelTablesAndTheRelayWord) {
    const QList<RelayCase> cases{
        // Keldra 4410: bit 1 compressor, bit 2 defrost, bit 0 fan.
        {u"Keldra 4410"_s, 0b010, {u"Compressor|R1|-|on"_s, u"Defrost|R2|hot|off"_s, u"Fan|R3|-|off"_s}},
        {u"Keldra 4410"_s, 0b101, {u"Compressor|R1|-|off"_s, u"Defrost|R2|hot|on"_s, u"Fan|R3|-|on"_s}},
        {u"RCX 3050"_s, 0b100001, {u"Compressor|R1|-|on"_s, u"Defrost|R2|hot|on"_s, u"Fan|R3|-|off"_s}},
        {u"RCX 1800T"_s,
         0b001100,
         {u"Evaporator||-|off"_s, u"Condenser||-|off"_s, u"Compressor||-|on"_s, u"Heater||hot|on"_s, u"Alarm||-|off"_s,
          u"Light||-|off"_s}},
        {u"TiQ 260"_s, 0b111, {u"Pump|R1|-|on"_s, u"Cond Fan|R2|-|on"_s, u"Compressor|R3|-|on"_s}},
        {u"VM 140"_s,
         0b110000,
         {u"Pump|R1|-|off"_s, u"Cond Fan|R2|-|off"_s, u"Compressor|R3|-|off"_s, u"Relay 1|R4|-|off"_s, u"Alarm||-|on"_s,
          u"Buzzer||-|on"_s}},
        // A model only a pack defines has the Keldra 4410 outputs.
        {u"Zeta 9"_s, 0b010, {u"Compressor|R1|-|on"_s, u"Defrost|R2|hot|off"_s, u"Fan|R3|-|off"_s}},
        // Bits above the table are ignored.
        {u"Keldra 4410"_s, 0xFFF8, {u"Compressor|R1|-|off"_s, u"Defrost|R2|hot|off"_s, u"Fan|R3|-|off"_s}},
    };
    for (const RelayCase &c : cases) {
        QStringList got;
        for (const RelayState &r : relaysFor(c.model, c.relayBits))
            got << describe(r);
        EXPECT_EQ(got, c.relays) << c.model.toStdString() << " " << c.relayBits;
    }
}

// Walks the relay tables of the five models and looks each label up in the expected pairs, so a
// label must have the same icon on every model that uses it.
TEST(RelaysFor, iconsNameWhatEachOutputDrives) {
    const QList<QPair<QString, Glyph>> expected{
        {u"Compressor"_s, Glyph::snowflake}, {u"Defrost"_s, Glyph::flame},      {u"Heater"_s, Glyph::flame},
        {u"Fan"_s, Glyph::airFlow},          {u"Evaporator"_s, Glyph::airFlow}, {u"Condenser"_s, Glyph::airFlow},
        {u"Cond Fan"_s, Glyph::airFlow},     {u"Pump"_s, Glyph::drop},          {u"Relay 1"_s, Glyph::toggle},
        {u"Alarm"_s, Glyph::bellActive},     {u"Light"_s, Glyph::lightBulb},    {u"Buzzer"_s, Glyph::speaker},
    };
    int checked = 0;
    for (const QString &model : {u"Keldra 4410"_s, u"RCX 3050"_s, u"RCX 1800T"_s, u"TiQ 260"_s, u"VM 140"_s}) {
        for (const RelayDef &def : relayTable(model)) {
            const auto it =
                std::find_if(expected.begin(), expected.end(), [&](const auto &e) { return e.first == def.label; });
            // A label that is not found means that a table has an output without an expected icon.
            // The check is fatal because the next line dereferences the iterator.
            ASSERT_NE(it, expected.end()) << def.label.toStdString();
            EXPECT_EQ(def.icon, it->second) << model.toStdString() << " " << def.label.toStdString();
            ++checked;
        }
    }
    // Keeps the loops from passing on empty tables. The sum is 3 for the Keldra 4410, 3 for the
    // RCX 3050, 6 for the RCX 1800T, 3 for the TiQ 260 and 6 for the VM 140.
    EXPECT_EQ(checked, 21);
}

// relayTileTag needs the whole list and an index, because an untagged relay is numbered by its
// position. The VM 140 has both kinds: R1 to R4 are its own tags, while Alarm and Buzzer at
// indexes 4 and 5 become R5 and R6.
TEST(RelayTileTag, numbersUntaggedRelaysByTheirPlace) {
    auto tags = [](const QString &model) {
        const QList<RelayState> relays = relaysFor(model, 0);
        QStringList out;
        for (qsizetype i = 0; i < relays.size(); ++i)
            out << relayTileTag(relays, i);
        return out;
    };
    EXPECT_EQ(tags(u"RCX 1800T"_s), (QStringList{u"R1"_s, u"R2"_s, u"R3"_s, u"R4"_s, u"R5"_s, u"R6"_s}));
    EXPECT_EQ(tags(u"VM 140"_s), (QStringList{u"R1"_s, u"R2"_s, u"R3"_s, u"R4"_s, u"R5"_s, u"R6"_s}));
    EXPECT_EQ(tags(u"Keldra 4410"_s), (QStringList{u"R1"_s, u"R2"_s, u"R3"_s}));
}

// An index outside 0 to 4 takes the nearest end: -3 gives the colour of 0, and 9 gives the colour
// of 4.
TEST(ProbeColor, clampsItsIndex) {
    const QList<QPair<int, QString>> cases{{-3, u"#5ee7f5"_s}, {0, u"#5ee7f5"_s}, {1, u"#b98cff"_s}, {2, u"#ff8fb1"_s},
                                           {3, u"#86b9ff"_s},  {4, u"#dce4f0"_s}, {9, u"#dce4f0"_s}};
    for (const auto &[index, colour] : cases)
        EXPECT_EQ(probeColor(index).name(), colour) << index;
}

// fmtProbe has a fixed order: a status wins even when a value is present, then comes the value,
// and with neither it shows "--". The scale sets the decimals, one at 0.1 and none at 1.0.
TEST(ProbeTexts, statusBeforeValueAndTheControlProbeName) {
    EXPECT_EQ(fmtProbe(4.5, std::nullopt, 0.1), u"4.5°C"_s);
    EXPECT_EQ(fmtProbe(4.5, u"Disabled"_s, 0.1), u"Disabled"_s);
    EXPECT_EQ(fmtProbe(std::nullopt, u"Remote Off"_s, 0.1), u"Remote Off"_s);
    EXPECT_EQ(fmtProbe(std::nullopt, std::nullopt, 0.1), u"--"_s);
    EXPECT_EQ(fmtProbe(-18.4, std::nullopt, 1.0), u"-18°C"_s);
    EXPECT_EQ(fmtProbe(2.5, std::nullopt, 1.0), u"3°C"_s); // halves away from zero
    EXPECT_EQ(fmtProbe(-2.5, std::nullopt, 1.0), u"-3°C"_s);

    const QList<QPair<int, QString>> probes{{0, u"PROBE 1"_s}, {1, u"PROBE 1"_s}, {2, u"PROBE 1"_s},
                                            {3, u"PROBE 3"_s}, {4, u"PROBE 4"_s}, {5, u"PROBE 1"_s}};
    for (const auto &[probe, name] : probes)
        EXPECT_EQ(tiqControlProbeName(probe), name) << probe;
}

// Selection and current are both optional because either may not have been read yet. A selection
// that rounds to 0 hides the current; an unread one does not, or the text would say Disabled
// before that is known.
TEST(Vm140CompressorCurrent, isDisabledWhenTheTransformerIsOff) {
    struct Case {
        std::optional<double> ctSelection;
        std::optional<double> current;
        QString text;
    };
    const QList<Case> cases{
        {0.0, 7.3, u"Disabled"_s},       // register 149 read as 0 wins over a current
        {0.4, 7.3, u"Disabled"_s},       // rounds to 0
        {std::nullopt, 7.3, u"7.3 A"_s}, // not read yet: the current
        {std::nullopt, std::nullopt, u"--"_s},
        {1.0, std::nullopt, u"--"_s},
        {2.0, 12.0, u"12.0 A"_s},
    };
    for (const Case &c : cases) {
        DashboardData d;
        d.setModel(u"VM 140"_s);
        d.compressorCurrent = c.current;
        EXPECT_EQ(vm140CompCurrentText(d, c.ctSelection), c.text);
    }
}

// Other models go by the defrosting flag, the RCX 1800T by its state word. There 0x04 has bit 2
// alone and reads DEFROST, 0x0C has bits 2 and 3 and reads DRIP ON, and 0x14 has bits 2 and 4 and
// reads POST DRIP ON. The drip bits therefore have to take precedence over bit 2.
TEST(DefrostStage, followsTheFlagOrTheRcx1800tStateWord) {
    struct Case {
        QString model;
        bool defrosting;
        std::optional<int> stateWord;
        QString label;
        QColor colour;
    };
    const QList<Case> cases{
        {u"Keldra 4410"_s, false, std::nullopt, u"IDLE"_s, colors::text()},
        {u"Keldra 4410"_s, true, std::nullopt, u"DEFROST"_s, colors::warmAmber()},
        {u"RCX 3050"_s, true, 0x02, u"DEFROST"_s, colors::warmAmber()}, // the state word is the RCX 1800T's
        {u"RCX 1800T"_s, false, std::nullopt, u"IDLE"_s, colors::text()},
        {u"RCX 1800T"_s, false, 0x01, u"IDLE"_s, colors::text()},
        {u"RCX 1800T"_s, false, 0x20, u"IDLE"_s, colors::text()},
        {u"RCX 1800T"_s, false, 0x02, u"QUICK FREEZE"_s, colors::accent()},
        {u"RCX 1800T"_s, false, 0x06, u"QUICK FREEZE"_s, colors::accent()},
        {u"RCX 1800T"_s, true, 0x04, u"DEFROST"_s, colors::warmAmber()},
        {u"RCX 1800T"_s, true, 0x0C, u"DRIP ON"_s, colors::warmAmber()},
        {u"RCX 1800T"_s, true, 0x14, u"POST DRIP ON"_s, colors::warmAmber()},
        // The flag alone does not make an RCX 1800T defrost: its state word decides.
        {u"RCX 1800T"_s, true, 0x00, u"IDLE"_s, colors::text()},
    };
    for (const Case &c : cases) {
        DashboardData d;
        d.setModel(c.model);
        d.defrosting = c.defrosting;
        d.stateWord = c.stateWord;
        const QString label = defrostStageLabel(d);
        EXPECT_EQ(label, c.label) << c.model.toStdString() << " " << c.stateWord.value_or(-1);
        EXPECT_EQ(defrostStageColour(label), c.colour) << label.toStdString();
    }
}

TEST(DefrostAddrs, listTheModelsDefrostSettings) {
    const QList<int> keldra{42, 43, 44, 45, 46, 47, 48, 49, 50, 57, 58, 59};
    EXPECT_EQ(defrostAddrs(u"Keldra 4410"_s), keldra);
    const QList<int> rcx3050 = defrostAddrs(u"RCX 3050"_s);
    // The size check is fatal because first() and last() must not be called on an empty list.
    // Addresses 108 to 126 without a gap make exactly 19 entries.
    ASSERT_EQ(rcx3050.size(), 19);
    EXPECT_EQ(rcx3050.first(), 108);
    EXPECT_EQ(rcx3050.last(), 126);
    const QList<int> rcx1800t = defrostAddrs(u"RCX 1800T"_s);
    ASSERT_EQ(rcx1800t.size(), 21);
    EXPECT_FALSE(rcx1800t.contains(56));
    EXPECT_FALSE(rcx1800t.contains(65));
    EXPECT_TRUE(rcx1800t.contains(55));
    EXPECT_TRUE(rcx1800t.contains(60));
    EXPECT_TRUE(rcx1800t.contains(69));
    // These models give an empty list. A pack model does not borrow the Keldra 4410 addresses
    // here, although relaysFor gives it that model's outputs.
    for (const QString &model : {u"TiQ 260"_s, u"VM 140"_s, u"Zeta 9"_s})
        EXPECT_TRUE(defrostAddrs(model).isEmpty()) << model.toStdString();
}

// The input is finished text and not a number, so placeholders and status words must pass through
// unchanged.
TEST(SpokenTemp, putsASpaceBeforeTheUnit) {
    EXPECT_EQ(spokenTemp(u"4.5°C"_s), u"4.5 °C"_s);
    EXPECT_EQ(spokenTemp(u"--"_s), u"--"_s);
    EXPECT_EQ(spokenTemp(u"Disabled"_s), u"Disabled"_s);
}

// The pages format temperatures without a service; they must read as the service's own format.
class TemperatureText : public keldra::test::UiFixture {};

// fmtTempAt takes the resolution as an argument, while service->fmtTemp uses the one set on the
// service, so applyTempScaling has to run before each round of comparisons.
TEST_F(TemperatureText, agreesWithTheServiceAtBothResolutions) {
    // The values aim at rounding edges: -18.5 and 2.5 are halves at whole degrees, -0.04 rounds to
    // zero from below, and -59.96 carries to the next whole degree at tenths.
    const QList<std::optional<double>> values{std::nullopt, 0.0, 4.5, -18.4, -18.5, 2.5, -0.04, 109.95, -59.96};
    for (const double scale : {0.1, 1.0}) {
        service->applyTempScaling(scale);
        for (const auto &v : values)
            EXPECT_EQ(fmtTempAt(v, scale), service->fmtTemp(v)) << scale << " " << v.value_or(-999);
    }
}

// --- Alarms page rows ---------------------------------------------------------------------------

QStringList onCodes(const QList<AlarmStatusRow> &rows) {
    // Keeps the order of the rows, so a comparison of codes also checks the order of the table.
    QStringList out;
    for (const AlarmStatusRow &r : rows)
        if (r.on)
            out << r.code;
    return out;
}

// Two bits report the same fault: bit 5 of faultWord1 and bit 0 of faultWord6. They share one row,
// which is on if either bit is set, so with both set the number of active codes is still 1.
TEST(AlarmStatusRows, rcx3050ListsSpprOnceAtTheDigitalRow) {
    struct Case {
        const char *name;
        int dig, cur;
        bool spprOn;
    };
    const QList<Case> cases{{"both bits", 1 << 5, 1 << 0, true},
                            {"current only", 0, 1 << 0, true},
                            {"digital only", 1 << 5, 0, true},
                            {"neither", 0, 0, false}};
    for (const Case &c : cases) {
        DashboardData d;
        d.setModel(u"RCX 3050"_s);
        d.faultWord1 = c.dig;
        d.faultWord6 = c.cur;
        const QList<AlarmStatusRow> rows = alarmStatusRows(d);
        EXPECT_EQ(rows.size(), 38) << c.name; // 39 table rows, SPPR once
        int sppr = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i].code == u"SPPR") {
                ++sppr;
                EXPECT_EQ(i, 5) << c.name; // the place of the dig row
                EXPECT_EQ(rows[i].on, c.spprOn) << c.name;
                EXPECT_EQ(rows[i].name, u"SPPR Fault"_s);
            }
        }
        EXPECT_EQ(sppr, 1) << c.name;
        EXPECT_EQ(onCodes(rows).size(), c.spprOn ? 1 : 0) << c.name;
    }
}

TEST(AlarmStatusRows, followTheTablesOfTheOtherModels) {
    // No model is set, so this block also fixes what a new DashboardData gives: six rows. 0x0012
    // has bits 1 and 4 set and yields Ht and do; bit 0 of faultWord2 adds CF.
    DashboardData keldra;
    keldra.faultWord1 = 0x0012;
    keldra.faultWord2 = 0x0001;
    const auto keldraRows = alarmStatusRows(keldra);
    EXPECT_EQ(keldraRows.size(), 6);
    EXPECT_EQ(onCodes(keldraRows), (QStringList{u"Ht"_s, u"do"_s, u"CF"_s}));

    DashboardData tiq;
    tiq.setModel(u"TiQ 260"_s);
    tiq.faultWord1 = 0x0300;
    EXPECT_EQ(alarmStatusRows(tiq).size(), 24);
    EXPECT_EQ(onCodes(alarmStatusRows(tiq)), (QStringList{u"CPFH"_s, u"CPFL"_s})); // table order

    DashboardData vm;
    vm.setModel(u"VM 140"_s);
    vm.faultWord6 = 0x0004; // "ai" bit 2
    vm.faultWord8 = 0x0100; // "p3" bit 8
    EXPECT_EQ(alarmStatusRows(vm).size(), 37);
    EXPECT_EQ(onCodes(alarmStatusRows(vm)), (QStringList{u"P3F2"_s, u"CuLA"_s}));

    DashboardData rcx1800t;
    rcx1800t.setModel(u"RCX 1800T"_s);
    rcx1800t.faultWord2 = 0x0010;
    EXPECT_EQ(onCodes(alarmStatusRows(rcx1800t)), QStringList{u"AUX"_s});

    // A pack model has no alarm table, so the list stays empty even with an active alarm and a
    // fault word that is not zero.
    DashboardData pack;
    pack.setModel(u"Zeta 9"_s);
    pack.alarmActive = true;
    pack.faultWord1 = 0x1A;
    EXPECT_TRUE(alarmStatusRows(pack).isEmpty());
}

// The text shows 16 bits: -1 has all bits set and comes out as 0xFFFF, not as a longer number.
// Short values are filled with zeros, so 0x1A becomes 0x001A.
TEST(FaultWordText, padsToFourUpperCaseDigits) {
    const QList<QPair<int, QString>> cases{
        {0, u"0x0000"_s}, {0x1A, u"0x001A"_s}, {0xBEEF, u"0xBEEF"_s}, {0xFFFF, u"0xFFFF"_s}, {-1, u"0xFFFF"_s}};
    for (const auto &[word, text] : cases)
        EXPECT_EQ(faultWordText(word), text) << word;
}

class FaultLog : public keldra::test::UiFixture {};

// The texts are looked up in the registry that the fixture provides. A code without a label still
// gets a text that carries its number.
TEST_F(FaultLog, textsComeFromTheOptionLabelsOfRegister40) {
    EXPECT_EQ(faultLogText(*registry, 22), u"Compressor HP Fault"_s);
    EXPECT_EQ(faultLogText(*registry, 53), u"AFt Fault"_s);
    EXPECT_EQ(faultLogText(*registry, 42), u"Fault code 42"_s); // no label for 42
    EXPECT_EQ(faultLogText(*registry, 999), u"Fault code 999"_s);
}

} // namespace
