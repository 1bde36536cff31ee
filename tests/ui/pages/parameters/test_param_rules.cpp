// What the parameter pages decide before they show anything: groups per model, range captions,
// titles, hidden scanner rows, the rows and search of the all-parameters page, and the checks of
// the edit dialog (sign filter, entry parsing, the meter's reset confirmations).
#include "pages/parameters/all_params_page.h"
#include "pages/parameters/param_choices.h"
#include "pages/parameters/param_dialog.h"
#include "pages/parameters/param_groups.h"

#include "catalogue/controller_registry.h"
#include "catalogue/scanner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace keldra;
using namespace Qt::StringLiterals;

namespace {

// Fills only what the tests vary. The name is derived from the code, so number(30, "SP", …) is
// called "SP name", and every other field keeps its default. A test that needs an input register,
// options or an alternative sets them on the result. The default unit "None" stands for no unit:
// the range captions below print nothing after the number for it.
ParamDef number(int addr, const QString &code, double min, double max, const QString &unit = u"None"_s) {
    ParamDef def;
    def.addr = addr;
    def.code = code;
    def.name = code + u" name"_s;
    def.min = min;
    def.max = max;
    def.unit = unit;
    return def;
}

// The code follows from the address, so address 40 gets the code "C40" and definitions in one list
// stay distinct. Only the address and the category matter to the grouping tests.
ParamDef withCategory(int addr, const QString &category) {
    ParamDef def = number(addr, u"C"_s + QString::number(addr), 0, 10);
    def.category = category;
    return def;
}

// Keeps the order of the groups, so one comparison checks the number of groups, their titles and
// their order together.
QStringList titles(const QList<ParamGroup> &groups) {
    QStringList out;
    for (const ParamGroup &group : groups)
        out << group.title;
    return out;
}

// Gives each test a freshly loaded registry whose pack folder lies in a new temporary directory.
// No packs from the machine running the tests can then change the lists being checked.
class BuiltInLists : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null registry.
        ASSERT_TRUE(dir.isValid());
        registry = std::make_unique<ControllerRegistry>(dir.filePath(u"packs"_s));
        registry->load();
    }
    // Declared before the registry because members are destroyed in reverse order: the registry
    // goes first, then its directory is removed from disk.
    QTemporaryDir dir;
    std::unique_ptr<ControllerRegistry> registry;
};

TEST(TidiedCategoryTitle, capitalisesEachWordAndSqueezesBlanks) {
    // Capitals inside a word are lowered too, so "hAccP" becomes "Haccp". Tabs and line breaks
    // count as blanks, runs of them shrink to one space, and a text of nothing but blanks becomes
    // empty.
    const QList<QPair<QString, QString>> cases{
        {u"energy saving"_s, u"Energy Saving"_s}, {u"  DOOR   input "_s, u"Door Input"_s},
        {u"hAccP"_s, u"Haccp"_s},                 {u"a\tb\nc"_s, u"A B C"_s},
        {u"   "_s, u""_s},                        {u"x"_s, u"X"_s},
    };
    for (const auto &[text, tidied] : cases)
        EXPECT_EQ(tidiedCategoryTitle(text), tidied) << text.toStdString();
}

TEST_F(BuiltInLists, keldra4410HasItsSevenFixedGroupsAndTheOthersFollowTheirLists) {
    const auto keldra = paramGroupsFor(u"Keldra 4410"_s, registry->paramsFor(u"Keldra 4410"_s));
    // Fatal, because the checks below index groups 0 and 6.
    ASSERT_EQ(keldra.size(), 7);
    EXPECT_EQ(keldra[0].code, u"P1"_s);
    EXPECT_EQ(keldra[0].title, u"Cooling"_s);
    // The addresses of a group need not be contiguous: this one jumps from 30 to 33, and P7 jumps
    // from 68 to 76.
    EXPECT_EQ(keldra[0].addrs, (QList<int>{30, 33, 34, 35, 36, 37, 38, 39, 40, 41}));
    EXPECT_EQ(keldra[0].icon, Glyph::thermostat);
    EXPECT_EQ(keldra[6].code, u"P7"_s);
    EXPECT_EQ(keldra[6].addrs, (QList<int>{66, 67, 68, 76, 77}));

    const auto rcx = paramGroupsFor(u"RCX 1800T"_s, registry->paramsFor(u"RCX 1800T"_s));
    // Fatal, because first() and last() need a list that is not empty.
    ASSERT_FALSE(rcx.isEmpty());
    EXPECT_EQ(rcx.first().title, u"Process"_s);
    // A group made from a category has no code, so paramGroupTitle shows its title alone.
    EXPECT_EQ(rcx.first().code, u""_s);
    EXPECT_EQ(rcx.first().subtitle, u"Set points, differentials and compressor timing"_s);
    EXPECT_EQ(rcx.last().title, u"Other"_s);
    EXPECT_EQ(rcx.last().icon, Glyph::list);
    EXPECT_FALSE(paramGroupsFor(u"RCX 3050"_s, registry->paramsFor(u"RCX 3050"_s)).isEmpty());

    // These models get no groups at all, not even an "Other" group, although their lists come from
    // the same registry.
    for (const QString &model : {u"TiQ 260"_s, u"VM 140"_s, u"KD-SCU-08"_s, u"KD-SCV-08"_s, u"EMT-610"_s})
        EXPECT_TRUE(paramGroupsFor(model, registry->paramsFor(model)).isEmpty()) << model.toStdString();
}

TEST(ParamGroupsFor, buildsCategoryGroupsInAddressOrderWithOtherLast) {
    // The list is shuffled on purpose, and the same category is spelled in different ways. "
    // oddball thing " at 40 and "ODDBALL THING" at 30 both tidy to "Oddball Thing", so they must
    // end up in one group with the addresses sorted to 30, 40.
    QList<ParamDef> list{
        withCategory(40, u" oddball thing "_s), withCategory(10, u"Other"_s), withCategory(5, u"PROCESS"_s),
        withCategory(20, u""_s), withCategory(7, u"process "_s), withCategory(30, u"ODDBALL THING"_s),
    };
    // An input register filed under a category would show the holding register of its number.
    ParamDef input = withCategory(3, u"Process"_s);
    // If this one were let in, the first group would hold 3, 5, 7 instead of 5, 7.
    input.space = RegSpace::input;
    list << input;

    const auto groups = paramGroupsFor(u"Pack model"_s, list);
    // Process comes before Oddball Thing, and Other stays last although its lowest address, 10, is
    // below 30. Fatal, because the groups are indexed below.
    ASSERT_EQ(titles(groups), (QStringList{u"Process"_s, u"Oddball Thing"_s, u"Other"_s}));
    EXPECT_EQ(groups[0].addrs, (QList<int>{5, 7}));
    EXPECT_EQ(groups[1].addrs, (QList<int>{30, 40}));
    // A category without a subtitle of its own gets a count of its parameters instead. The
    // singular form is checked further down with a list of one.
    EXPECT_EQ(groups[1].subtitle, u"2 parameters"_s);
    EXPECT_EQ(groups[1].icon, Glyph::tune);
    EXPECT_EQ(groups[2].addrs, (QList<int>{10, 20})); // a blank category counts as Other
    EXPECT_EQ(groups[2].subtitle, u"Parameters the list files nowhere else"_s);

    EXPECT_EQ(paramGroupsFor(u"Pack model"_s, {withCategory(1, u"Misc"_s)})[0].subtitle, u"1 parameter"_s);
    // Blank categories go to Other only when some parameter has a real category. With nothing but
    // blank ones the result is empty rather than a single Other group.
    EXPECT_TRUE(paramGroupsFor(u"Pack model"_s, {withCategory(1, u" "_s), withCategory(2, u""_s)}).isEmpty());
}

TEST(RangeCaptions, followTheModelTheOptionsAndTheDecimals) {
    ParamDef sp = number(30, u"SP"_s, -50, 150, u"°C"_s);
    ParamDef choice = number(39, u"E1"_s, 0, 2);
    // The options name every whole number from 0 to 2, so a range would tell the user nothing new
    // and there is no caption.
    choice.options = {{0, u"OFF"_s}, {1, u"ON"_s}, {2, u"Cyclic"_s}};
    ParamDef gappy = number(40, u"G"_s, 0, 5, u"Min"_s);
    // The options name 0 and 5 but leave 1 to 4 open, so the range is still worth showing. Its
    // caption reads "0.0–5.0 Min" even with 0 decimals, unlike the one for the set point.
    gappy.options = {{0, u"Off"_s}, {5, u"Five"_s}};
    // The limits 0 to 265 span numbers that are not valid input types. On a scanner the caption
    // therefore lists the model's own types, and the two scanner models give different captions
    // for this same definition.
    ParamDef inputType = number(6, u"InP2"_s, 0, 265);
    inputType.options = {{0, u"RTD 0.1 C"_s}, {3, u"TC K"_s}};
    // Same address and options but in the other register space. It is not the channel's input
    // type, so it gets the plain range.
    ParamDef inputRegister = inputType;
    inputRegister.space = RegSpace::input;
    ParamDef highLimit = number(46, u"HL2"_s, -328, 2462, u"°F"_s);

    struct Case {
        const char *name;
        ParamDef def;
        QString model;
        int decimals;
        // No value means that no caption is shown at all, which is not the same as an empty text.
        std::optional<QString> caption;
    };
    const QList<Case> cases{
        {"controllerTenths", sp, u"Keldra 4410"_s, 1, u"-50.0–150.0 °C"_s},
        {"controllerWhole", sp, u"Keldra 4410"_s, 0, u"-50–150 °C"_s},
        {"choiceHasNone", choice, u"Keldra 4410"_s, 0, std::nullopt},
        {"gappyOptionsUseRangeLabel", gappy, u"Keldra 4410"_s, 0, u"0.0–5.0 Min"_s},
        {"scannerInputType", inputType, u"KD-SCU-08"_s, 0, u"0–11 in °C · 256–265 in °F"_s},
        {"otherScannerInputType", inputType, u"KD-SCV-08"_s, 0, u"10–12 in °C · 268 in °F"_s},
        {"inputTypeAddressOnAController", inputType, u"RCX 3050"_s, 0, u"0.0–265.0"_s},
        {"inputRegisterIsNoInputType", inputRegister, u"KD-SCU-08"_s, 0, u"0.0–265.0"_s},
        {"scannerLimit", highLimit, u"KD-SCU-08"_s, 0, u"-328–2462 °F"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rangeCaption(c.def, c.model, c.decimals), c.caption) << c.name;
}

TEST(ParamGroupTitle, showsTheCodeOnlyWhenItAddsSomething) {
    // The code is left out when it is blank or when it equals the title apart from case and outer
    // blanks, as with "Defrost" and "defrost ". The title itself is shown as given, so its
    // trailing blank stays. "CH3" and "Channel 3" differ, so both appear.
    const QList<std::tuple<QString, QString, QString>> cases{
        {u"P1"_s, u"Cooling"_s, u"P1 — Cooling"_s}, {u""_s, u"Process"_s, u"Process"_s},
        {u"  "_s, u"Process"_s, u"Process"_s},      {u"Defrost"_s, u"defrost "_s, u"defrost "_s},
        {u"CH3"_s, u"Channel 3"_s, u"CH3 — Channel 3"_s},
    };
    for (const auto &[code, title, shown] : cases)
        EXPECT_EQ(paramGroupTitle(code, title), shown) << code.toStdString();
    // The last argument chooses the sentence. With true it names the group, its title in lower
    // case, and with false it names only the model.
    EXPECT_EQ(emptyGroupText(u"Defrost"_s, u"TiQ 260"_s, true), u"No defrost parameters are defined for TiQ 260."_s);
    EXPECT_EQ(emptyGroupText(u"Defrost"_s, u"TiQ 260"_s, false), u"None of these registers exist on TiQ 260."_s);
}

TEST(ScannerHiddenRows, dependOnEachChannelsInputType) {
    QList<ScannerChannel> channels;
    for (int n = 1; n <= 8; ++n) {
        ScannerChannel channel;
        // Channel numbers start at 1 and list positions at 0, so channels[1] below is channel 2.
        channel.number = n;
        channels << channel;
    }
    channels[0].inputType = 0;   // RTD 0.1: resolution fixed but shown, no DC bounds
    channels[1].inputType = 259; // TC K in °F: resolution hidden
    channels[2].inputType = 10;  // 0-20 mA
    channels[3].inputType = 11;  // 0-10 V
    channels[4].inputType = 266; // not an input type of this model
    // channels[5] not read yet

    struct Case {
        int addr;
        bool hidden;
    };
    // Each kind of row takes one address per channel. For channel n the DC bounds are at 52 + n
    // and 60 + n, the resolution at 20 + n and the input type at 4 + n, so channel 2 has 54, 62,
    // 22 and 6. A type that is unread or unknown hides the DC bounds but leaves the resolution
    // visible. Addresses 69 and 2 are none of the rows that can be hidden.
    const QList<Case> cases{
        {53, true}, {61, true},  {21, false}, // channel 1
        {54, true}, {22, true},  {6, false},  // channel 2
        {55, false}, {63, false}, {23, false}, // channel 3
        {56, false}, {64, false},              // channel 4
        {57, true}, {25, false},               // channel 5
        {58, true}, {26, false},               // channel 6, unread
        {69, false}, {2, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scannerHiddenRow(c.addr, channels), c.hidden) << c.addr;

    const QList<int> ch1 = scannerChannelAddrs(1);
    // Channel 1 is an RTD, so exactly its two DC bounds, 53 and 61, drop out.
    EXPECT_EQ(scannerVisibleAddrs(ch1, channels).size(), ch1.size() - 2);
    // The first flag stands for hidden DC bounds, the second for a hidden resolution. A
    // thermocouple such as channel 2 sets both, a DC input such as channel 3 sets neither.
    EXPECT_EQ(scannerHiddenKinds(ch1, channels), (HiddenKinds{true, false}));
    EXPECT_EQ(scannerHiddenKinds(scannerChannelAddrs(2), channels), (HiddenKinds{true, true}));
    EXPECT_FALSE(scannerHiddenKinds(scannerChannelAddrs(3), channels).any());

    EXPECT_EQ(hiddenRowsNoteText({false, false}), u""_s);
    EXPECT_TRUE(hiddenRowsNoteText({true, false}).startsWith(u"DC Signal Low and DC Signal High bound a DC input"_s));
    // With both kinds hidden, the note joins the two explanations with a blank line between them,
    // the DC one first.
    const QString both = hiddenRowsNoteText({true, true});
    EXPECT_TRUE(both.contains(u"0-10 V.\n\nA thermocouple channel is displayed at 1 degree"_s)) << both.toStdString();
}

TEST_F(BuiltInLists, allParametersStartWithTheSoftwareRevision) {
    const auto keldra = allParamsRows(u"Keldra 4410"_s, registry->paramsFor(u"Keldra 4410"_s));
    // This list brings its own revision, so nothing is added and the sizes match.
    EXPECT_EQ(keldra.size(), registry->paramsFor(u"Keldra 4410"_s).size());
    EXPECT_EQ(keldra.first().code, u"vEr"_s);

    // A list without a revision gets the fixed one; the one at address 1 is never listed twice.
    const QList<ParamDef> pack{number(30, u"SP"_s, -50, 150), number(1, u"REV"_s, 0, 9), number(31, u"X"_s, 0, 9)};
    // The pack's own entry at address 1 moves from second to first place and no fixed one is
    // added, so there are still three rows. The others keep their order.
    const auto withOwn = allParamsRows(u"Pack"_s, pack);
    EXPECT_EQ(withOwn.size(), 3);
    EXPECT_EQ(withOwn[0].code, u"REV"_s);
    EXPECT_EQ(withOwn[1].code, u"SP"_s);
    const auto without = allParamsRows(u"Pack"_s, {pack[0], pack[2]});
    ASSERT_EQ(without.size(), 3);
    // Compares the whole definition, not just its code. The two checks after it pin what the row
    // relies on: it cannot be written, and it spans the full range of an unsigned 16-bit register.
    EXPECT_EQ(without[0], softwareRevisionDef());
    EXPECT_FALSE(without[0].writable);
    EXPECT_EQ(without[0].max, 65535);

    const auto scanner = allParamsRows(u"KD-SCU-08"_s, registry->paramsFor(u"KD-SCU-08"_s));
    // One row fewer than the list: the entry with the code "Code" is left out, which the loop
    // confirms.
    EXPECT_EQ(scanner.size(), registry->paramsFor(u"KD-SCU-08"_s).size() - 1);
    for (const ParamDef &def : scanner)
        EXPECT_NE(def.code, u"Code"_s);
    EXPECT_EQ(scanner.first().code, u"FwV"_s);
}

TEST(ParamSearch, matchesNamesCodesAlternativesAndRegisterNumbers) {
    ParamDef sp = number(30, u"SP"_s, -50, 150);
    sp.name = u"Compressor ON Set Point"_s;
    ParamDef gated = number(150, u"AU3"_s, 0, 1);
    gated.name = u"Aux Relay Action"_s;
    // paramMatchesQuery gets no register values, so it cannot know which of the two meanings
    // applies at the moment. Both the main and the alternative texts have to be searchable.
    AltDef alt;
    alt.gate = u"AU1"_s;
    alt.gateValues = {3};
    alt.code = u"PrS1"_s;
    alt.name = u"PRSV On Differential"_s;
    gated.alt = alt;
    ParamDef run = number(114, u"rH"_s, 0, 1);
    run.space = RegSpace::input;

    struct Case {
        ParamDef def;
        QString query;
        bool match;
    };
    // A holding register is found under 40001 plus its address, so 30 matches 40031 and not 40030,
    // and part of the number, such as 4003, is enough. Case is ignored. "au3/prs" matches across
    // the slash that joins the main code to the alternative one. An input register is not found
    // under a number of the 40001 series.
    const QList<Case> cases{
        {sp, u""_s, true},         {sp, u"sp"_s, true},         {sp, u"40031"_s, true},
        {sp, u"4003"_s, true},     {sp, u"set point"_s, true},  {sp, u"40030"_s, false},
        {gated, u"prs1"_s, true},  {gated, u"au3/prs"_s, true}, {gated, u"prsv on"_s, true},
        {gated, u"40151"_s, true}, {run, u"30114"_s, true},     {run, u"40115"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(paramMatchesQuery(c.def, c.query), c.match) << c.def.code.toStdString() << " / " << c.query.toStdString();
}

TEST(SignedRangeFormatter, keepsTheSignWithinTheLimits) {
    struct Case {
        double min, max;
        QString text;
        QValidator::State state;
    };
    // The signs of the limits decide what may be typed. With 0 to 99 a minus is refused at once,
    // and with -50 to -1 a number without a minus is refused. Empty text and a lone "-" that may
    // still grow into a number have to pass, or the user could not clear the field or start a
    // negative entry. Exponents and digits other than 0 to 9 are refused.
    const QList<Case> cases{
        {0, 99, u""_s, QValidator::Acceptable},      {0, 99, u"-"_s, QValidator::Invalid},
        {0, 99, u"-3"_s, QValidator::Invalid},       {0, 99, u"12.5"_s, QValidator::Acceptable},
        {-50, 150, u"-"_s, QValidator::Acceptable},  {-50, 150, u"-12.5"_s, QValidator::Acceptable},
        {-50, -1, u"5"_s, QValidator::Invalid},      {-50, -1, u"-5"_s, QValidator::Acceptable},
        {-50, -1, u""_s, QValidator::Acceptable},    {-50, 150, u"1.2.3"_s, QValidator::Invalid},
        {-50, 150, u"12a"_s, QValidator::Invalid},   {-50, 150, u"--1"_s, QValidator::Invalid},
        {-50, 150, u"1e3"_s, QValidator::Invalid},   {-50, 150, u"٣"_s, QValidator::Invalid},
    };
    for (const Case &c : cases) {
        SignedRangeFormatter formatter(c.min, c.max);
        // validate takes the text and the cursor position by non-const reference, so it gets a
        // copy, and the failure message can still print the original case.
        QString text = c.text;
        int pos = int(text.size());
        EXPECT_EQ(formatter.validate(text, pos), c.state) << c.text.toStdString() << " in " << c.min << "…" << c.max;
    }
}

TEST(ParseEntry, takesFiniteDecimalNumbersOnly) {
    // Outer blanks are ignored. A lone "-" passes the formatter while typing, so it has to be
    // refused here. "1e999" is too large for a double, and a comma is not accepted as the decimal
    // point.
    const QList<QPair<QString, std::optional<double>>> cases{
        {u" 12.5 "_s, 12.5}, {u"-3"_s, -3.0},          {u"0"_s, 0.0},         {u""_s, std::nullopt},
        {u"-"_s, std::nullopt}, {u"."_s, std::nullopt}, {u"inf"_s, std::nullopt}, {u"nan"_s, std::nullopt},
        {u"1e999"_s, std::nullopt}, {u"12,5"_s, std::nullopt},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(parseEntry(text), value) << text.toStdString();
}

TEST(MeterResetWarning, asksBeforeEveryResetAndFactorySetOnly) {
    const QString meter = u"EMT-610"_s;
    const QList<QPair<int, QString>> resets{
        {17, u"This sets every setting of the meter back to its factory value. It cannot be undone."_s},
        {18, u"This wipes the total active energy counter. It cannot be undone."_s},
        {19, u"This wipes the total apparent energy counter. It cannot be undone."_s},
        {20, u"This wipes the total reactive energy counter. It cannot be undone."_s},
        {21, u"This wipes the recorded maximum values. It cannot be undone."_s},
        {22, u"This wipes the run hour counter. It cannot be undone."_s},
    };
    for (const auto &[addr, text] : resets) {
        const ParamDef def = number(addr, u"R"_s, 0, 1);
        EXPECT_EQ(meterResetWarning(meter, def, 1), text) << addr;
        EXPECT_EQ(meterResetWarning(meter, def, 0), std::nullopt) << addr; // "No" asks nothing
        // The same address means something else on another model, so the model has to be checked
        // as well as the address.
        EXPECT_EQ(meterResetWarning(u"Keldra 4410"_s, def, 1), std::nullopt) << addr;
    }
    // Addresses 16 and 23 lie directly on either side of the resets 17 to 22 and must not ask,
    // which pins both ends of the range.
    EXPECT_EQ(meterResetWarning(meter, number(16, u"rSv2"_s, 0, 65535), 1), std::nullopt);
    EXPECT_EQ(meterResetWarning(meter, number(23, u"X"_s, 0, 1), 1), std::nullopt);
    ParamDef input = number(18, u"I"_s, 0, 1);
    // An input register with the number of a reset is a different register, so it must not ask
    // either.
    input.space = RegSpace::input;
    EXPECT_EQ(meterResetWarning(meter, input, 1), std::nullopt);
}

TEST(ChoiceRules, sensorLabelsAndValuesHeldButNotOffered) {
    ParamDef inputType = number(5, u"InP1"_s, 0, 265);
    inputType.options = {{0, u"RTD 0.1 C"_s}, {3, u"TC K"_s}, {11, u"0-10 V"_s}, {12, u"NTC C"_s}};
    // The unit at the end is dropped, so "RTD 0.1 C" becomes "RTD 0.1", while the K of "TC K"
    // names the sensor and stays. A type without an option, such as 7, falls back to its number.
    EXPECT_EQ(scannerSensorLabel(inputType, 0), u"RTD 0.1"_s);
    EXPECT_EQ(scannerSensorLabel(inputType, 3), u"TC K"_s);
    EXPECT_EQ(scannerSensorLabel(inputType, 7), u"Input type 7"_s);

    ParamDef narrowed = number(60, u"AF0"_s, 0, 2);
    // The maximum is 2 although option 3 has a label. The device may hold 3 while the dialog does
    // not offer it, so the label is returned to tell the user what is set. A value that is
    // offered, or one not read yet, gives nothing.
    narrowed.options = {{0, u"Disable"_s}, {1, u"A"_s}, {2, u"B"_s}, {3, u"Comp Fault when Open"_s}};
    EXPECT_EQ(heldButUnoffered(narrowed, 3.0), u"Comp Fault when Open"_s);
    EXPECT_EQ(heldButUnoffered(narrowed, 2.0), std::nullopt);
    EXPECT_EQ(heldButUnoffered(narrowed, 7.0), std::nullopt); // no label to name
    EXPECT_EQ(heldButUnoffered(narrowed, std::nullopt), std::nullopt);
}

} // namespace
