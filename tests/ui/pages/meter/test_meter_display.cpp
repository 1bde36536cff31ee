// The meter pages' words and layout rules, as tables: value texts, card columns by width, the
// cards and their rows, and the lines that explain how the meter is being read.
#include "pages/meter/meter_display.h"
#include "widgets/components.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace keldra;
using namespace Qt::StringLiterals;

namespace {

// Each row gives the value, unit, number of decimals and expected text, in that order. An absent
// value gives a bare "--" without its unit, while NaN and infinity count as values and keep
// theirs.
TEST(FmtMeter, missingDecimalsAndUnit) {
    const double inf = std::numeric_limits<double>::infinity();
    const QList<std::tuple<std::optional<double>, QString, int, QString>> cases{
        {std::nullopt, u"V"_s, 2, u"--"_s},
        {230.456, u"V"_s, 2, u"230.46 V"_s},
        {0.95, QString(), 3, u"0.950 "_s}, // the space stays without a unit
        {12345.6, u"kWh"_s, 0, u"12346 kWh"_s},
        {2.5, u"kWh"_s, 0, u"3 kWh"_s}, // halves away from zero
        {-2.5, u"kWh"_s, 0, u"-3 kWh"_s},
        {0.125, u"A"_s, 2, u"0.13 A"_s},
        {-1.005, u"kW"_s, 2, u"-1.00 kW"_s},
        {-0.001, u"kW"_s, 2, u"0.00 kW"_s}, // no "-0.00"
        {0.0, u"A"_s, 2, u"0.00 A"_s},
        {std::nan(""), u"V"_s, 2, u"NaN V"_s},
        {-inf, u"V"_s, 2, u"-Infinity V"_s},
    };
    // Rounding works on the stored binary value. 0.125 is exactly representable, so it is a true
    // half and goes up to 0.13; -1.005 is stored slightly nearer zero than written, so it ends as
    // -1.00.
    for (const auto &[value, unit, decimals, text] : cases)
        EXPECT_EQ(fmtMeter(value, unit, decimals), text) << text.toStdString();
}

// The table holds both sides of each breakpoint: 917 and 918 for the second column, 1367 and 1368
// for the third. Width 0 still gives one column, and beyond 1368 the count stays at three.
TEST(MeterCardColumns, byWindowWidth) {
    const QList<QPair<int, int>> cases{{0, 1},    {300, 1},  {500, 1},  {917, 1},  {918, 2},
                                       {1000, 2}, {1367, 2}, {1368, 3}, {1400, 3}, {4000, 3}};
    for (const auto &[width, columns] : cases)
        EXPECT_EQ(meterCardColumns(width), columns) << width;
    // Cards are dealt out in turn, card i going to column i modulo the column count. With three
    // columns card 4 lands in column 1, under card 1, so reading across the rows keeps the
    // original order.
    EXPECT_EQ(meterCardLayout(6, 1), (QList<QList<int>>{{0, 1, 2, 3, 4, 5}}));
    EXPECT_EQ(meterCardLayout(6, 2), (QList<QList<int>>{{0, 2, 4}, {1, 3, 5}}));
    EXPECT_EQ(meterCardLayout(6, 3), (QList<QList<int>>{{0, 3}, {1, 4}, {2, 5}}));
}

TEST(MeterCards, sixCardsInOrderWithTheirRows) {
    const QList<MeterCardSpec> &cards = meterCards();
    QStringList titles;
    for (const MeterCardSpec &card : cards)
        titles << card.title;
    EXPECT_EQ(titles, (QStringList{u"Voltage L-N"_s, u"Voltage L-L"_s, u"Current"_s, u"Power"_s,
                                   u"Power factor and frequency"_s, u"Energy"_s}));
    // Every row reads a value the meter's map defines, and only the power factors have three decimals.
    const QList<ParamDef> &params = builtinParamsFor(u"EMT-610"_s);
    int rows = 0;
    for (const MeterCardSpec &card : cards) {
        for (const MeterRowSpec &row : card.rows) {
            ++rows;
            // The address alone does not identify a register, because Modbus numbers input and
            // holding registers separately; the row must match an input definition.
            const bool defined = std::any_of(params.cbegin(), params.cend(), [&](const ParamDef &d) {
                return d.space == RegSpace::input && d.addr == row.addr;
            });
            EXPECT_TRUE(defined) << row.label.toStdString();
            // The equality works both ways: a power factor with two decimals fails, and so does
            // any other row with three.
            EXPECT_EQ(row.decimals == 3, row.label.startsWith(u"PF"_s) || row.label == u"Average PF"_s)
                << row.label.toStdString();
        }
    }
    // The terms are the row counts of the six cards in order, 31 in total, so a row added to or
    // dropped from a card has to be reflected here.
    EXPECT_EQ(rows, 4 + 4 + 4 + 6 + 5 + 8);
    const MeterRowSpec avgPf{u"Average PF"_s, 48, QString(), 3};
    EXPECT_EQ(cards[4].rows[3], avgPf);
    EXPECT_TRUE(cards[3].rows[3].dividerBefore); // Active L1 after the divider
    EXPECT_TRUE(cards[5].rows.last().runHour);
    EXPECT_EQ(cards[5].rows.last().label, u"Run hour (HH:MM)"_s);

    // Readings are keyed by register address, and an empty set stands for a meter not read yet.
    MeterReadings readings;
    EXPECT_EQ(meterRowText(cards[5].rows.last(), readings), u"--"_s);
    EXPECT_TRUE(meterRowMissing(cards[5].rows.last(), readings));
    readings.values[114] = 1234.3;
    readings.values[48] = 0.95;
    // The run hour is a number whose fraction holds minutes, so 1234.3 means 1234 hours 30
    // minutes. Two decimals are needed, or the minutes would read as 3.
    EXPECT_EQ(meterRowText(cards[5].rows.last(), readings), u"1234.30"_s);
    EXPECT_FALSE(meterRowMissing(cards[5].rows.last(), readings));
    EXPECT_EQ(meterRowText(cards[4].rows[3], readings), u"0.950 "_s);
}

TEST(MeterReading, howTheMeterIsBeingRead) {
    EXPECT_EQ(meterMeasurementsFrom(0), u"reg 30000"_s);
    EXPECT_EQ(meterMeasurementsFrom(1), u"reg 30001"_s);
    // The letters name the bytes of the float from A, the most significant, in the order they
    // arrive. Word-swapped 0x3F733333 therefore comes as 0x3333, then 0x3F73.
    const QList<QPair<FloatOrder, QString>> orders{{FloatOrder::wordSwapped, u"Word-swapped, CDAB"_s},
                                                   {FloatOrder::bigEndian, u"Plain float, ABCD"_s},
                                                   {FloatOrder::byteSwapped, u"Byte-swapped, BADC"_s},
                                                   {FloatOrder::reversed, u"Reversed, DCBA"_s}};
    for (const auto &[order, name] : orders)
        EXPECT_EQ(meterFloatOrderName(order), name);
    EXPECT_EQ(meterOrderFrom(true), u"its frequency"_s);
    EXPECT_EQ(meterOrderFrom(false), u"not settled yet"_s);

    MeterReadings r;
    EXPECT_EQ(meterRunHourSource(r), u"--"_s);
    // One counter word of any address, even with value 0, is enough to move from "nothing read" to
    // "read, but no run hour found".
    r.counterWords[86] = 0;
    EXPECT_EQ(meterRunHourSource(r), u"neither pairing reads as HH:MM"_s);
    r.runHourAddress = 114;
    EXPECT_EQ(meterRunHourSource(r), u"reg 30114, counters end"_s);
    r.runHourAddress = 115;
    EXPECT_EQ(meterRunHourSource(r), u"reg 30115, as mapped"_s);
}

TEST(MeterReading, rawCounterWords) {
    const QList<MeterRawRowSpec> rows = meterCounterRawRows();
    const QList<MeterRawRowSpec> expected{
        {u"IM kWh (30086)"_s, 86, 4},       {u"Ex kWh (30090)"_s, 90, 4},      {u"Total kWh (30094)"_s, 94, 4},
        {u"IM kVArh (30098)"_s, 98, 4},     {u"Ex kVArh (30102)"_s, 102, 4},   {u"Total kVArh (30106)"_s, 106, 4},
        {u"Total kVAh (30110)"_s, 110, 4},
    };
    // Each counter spans four 16-bit registers, so the starts lie four apart. The last one covers
    // 110 to 113, right up to the run hour at 114.
    EXPECT_EQ(rows, expected);

    MeterReadings r;
    const QList<quint16> words{0, 0, 1, 44};
    for (int i = 0; i < words.size(); ++i)
        r.counterWords[86 + i] = words[i];
    // Words are shown in register order as four hex digits each: 44 becomes 002C. As one number
    // they are 1 * 65536 + 44 = 65580.
    EXPECT_EQ(meterRawWords(r, 86, 4), u"0000 0000 0001 002C"_s);
    EXPECT_EQ(meterRawWords(r, 87, 4), u"--"_s); // one of the four is missing
    r.counterWords[114] = 0x4499;
    r.counterWords[115] = 0xA666;
    // With no run hour address settled, the raw row falls back to 114, so the words can still be
    // looked at.
    EXPECT_EQ(meterRunHourRawRow(r), (MeterRawRowSpec{u"Run Hour (30114)"_s, 114, 2}));
    EXPECT_EQ(meterRawWords(r, 114, 2), u"4499 A666"_s);
    r.runHourAddress = 115;
    EXPECT_EQ(meterRunHourRawRow(r), (MeterRawRowSpec{u"Run Hour (30115)"_s, 115, 2}));
    // The row now needs 115 and 116. Only 115 was stored, and a partial set is shown as missing,
    // not as one word.
    EXPECT_EQ(meterRawWords(r, 115, 2), u"--"_s);
}

TEST(MeterRowWidget, greyWhenMissingAndReadable) {
    std::unique_ptr<KvRow> row(meterRow(u"PF L1"_s, std::nullopt, QString(), 3));
    EXPECT_EQ(row->value(), u"--"_s);
    EXPECT_EQ(row->accessibleName(), u"PF L1"_s);
    EXPECT_EQ(row->accessibleDescription(), u"not read"_s);
    // The value is the row's last label. Its colour while missing is kept here so that the check
    // below can tell that a real value changes it.
    const QColor grey = row->findChildren<QLabel *>().last()->palette().color(QPalette::WindowText);
    // The last argument is the missing flag. Text and flag are set together, and the accessible
    // description follows them, from "not read" to the value.
    setMeterRowText(row.get(), fmtMeter(0.95, QString(), 3), false);
    EXPECT_EQ(row->value(), u"0.950 "_s);
    EXPECT_EQ(row->accessibleDescription(), u"0.950 "_s);
    EXPECT_NE(row->findChildren<QLabel *>().last()->palette().color(QPalette::WindowText), grey);
}

} // namespace
