/*
 * Turns a meter's readings into the texts, cards and rows of its page. A fixed table in meterCards
 * gives each row its register address, and meterRowText and meterRowMissing look that address up
 * in the readings, so a row carries no value itself. The counters can also be shown as raw words,
 * fetched by address from counterWords. Row widgets are written again only when something changed.
 * Addresses are kept without the 30000 offset, which is added only for display.
 */
#include "pages/meter/meter_display.h"

#include "catalogue/meter.h"
#include "shell/theme.h"
#include "widgets/components.h"

#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

namespace keldra {

namespace {

// Shown to the user as register 30114: the address plus the offset below.
constexpr int runHourAddr = 114;
constexpr int inputOffset = 30000;

// Halves away from zero, as everywhere in the program (printing alone would round them to even).
double roundedTo(double value, int decimals) {
    // Example: 0.125 at two decimals scales to 12.5, rounds to 13 and gives 0.13, where printing
    // alone would give 0.12.
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    // A value this large has practically no decimals left to round, and an overflow to infinity
    // must not replace the real number, so it is returned as it came.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 1e15)
        return value;
    return std::round(scaled) / scale;
}

} // namespace

// No value gives "--" without a unit, while NaN and infinity were read and keep theirs. -0.004 V
// at two decimals reads "0.00 V". Negative decimals count as 0.
QString fmtMeter(std::optional<double> value, const QString &unit, int decimals) {
    if (!value)
        return QStringLiteral("--");
    const double v = *value;
    QString number;
    if (std::isnan(v))
        number = QStringLiteral("NaN");
    else if (std::isinf(v))
        number = v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    else
        number = QString::number(roundedTo(v, qMax(0, decimals)), 'f', qMax(0, decimals));
    // A small negative value that rounds to zero shows no sign.
    if (std::isfinite(v) && number.startsWith(QLatin1Char('-')) && number.mid(1).toDouble() == 0)
        number = number.mid(1);
    return number + QLatin1Char(' ') + unit;
}

// Two columns need a width of 918 (918 - 28 + 10 = 900 = 2 * 450) and three need 1368; at 917
// there is still one. However narrow or wide the page, the result stays between 1 and 3.
int meterCardColumns(int width) {
    const int room = width - 28 + 10;
    // Floor division, also for a negative room.
    const int columns = room >= 0 ? room / 450 : -((-room + 449) / 450);
    return qBound(1, columns, 3);
}

// Deals the cards out in turn, so they read left to right and then down: six cards in three
// columns give 0 and 3, 1 and 4, 2 and 5. Columns that get no card stay in the result as empty
// lists. At least one column is assumed, since the remainder by zero is undefined.
QList<QList<int>> meterCardLayout(int cards, int columns) {
    columns = qMax(1, columns);
    QList<QList<int>> layout(columns);
    for (int k = 0; k < cards; ++k)
        layout[k % columns].append(k);
    return layout;
}

// Built on the first call and kept to the end of the program, so the reference stays valid. Fields
// left out at the end of a row take the defaults of MeterRowSpec. The energy addresses lie four
// apart and appear again in meterCounterRawRows; a change to one has to be made in both.
const QList<MeterCardSpec> &meterCards() {
    static const QList<MeterCardSpec> cards = [] {
        const QString v = QStringLiteral("V"), a = QStringLiteral("A"), kw = QStringLiteral("kW"),
                      kwh = QStringLiteral("kWh"), kvarh = QStringLiteral("kVArh");
        return QList<MeterCardSpec>{
            {QStringLiteral("Voltage L-N"),
             {{QStringLiteral("V1 - N"), 0, v}, {QStringLiteral("V2 - N"), 2, v}, {QStringLiteral("V3 - N"), 4, v},
              {QStringLiteral("Average"), 6, v}}},
            {QStringLiteral("Voltage L-L"),
             {{QStringLiteral("V1 - V2"), 8, v}, {QStringLiteral("V2 - V3"), 10, v}, {QStringLiteral("V3 - V1"), 12, v},
              {QStringLiteral("Average"), 14, v}}},
            {QStringLiteral("Current"),
             {{QStringLiteral("I1"), 16, a}, {QStringLiteral("I2"), 18, a}, {QStringLiteral("I3"), 20, a},
              {QStringLiteral("Average"), 22, a}}},
            {QStringLiteral("Power"),
             {{QStringLiteral("Total active"), 52, kw},
              {QStringLiteral("Total reactive"), 54, QStringLiteral("kVAr")},
              {QStringLiteral("Total apparent"), 56, QStringLiteral("kVA")},
              {QStringLiteral("Active L1"), 24, kw, 2, true},
              {QStringLiteral("Active L2"), 26, kw},
              {QStringLiteral("Active L3"), 28, kw}}},
            {QStringLiteral("Power factor and frequency"),
             {{QStringLiteral("PF L1"), 42, QString(), 3},
              {QStringLiteral("PF L2"), 44, QString(), 3},
              {QStringLiteral("PF L3"), 46, QString(), 3},
              {QStringLiteral("Average PF"), 48, QString(), 3},
              {QStringLiteral("Frequency"), 50, QStringLiteral("Hz"), 2, true}}},
            {QStringLiteral("Energy"),
             {{QStringLiteral("Import active"), 86, kwh, 0},
              {QStringLiteral("Export active"), 90, kwh, 0},
              {QStringLiteral("Total active"), 94, kwh, 0},
              {QStringLiteral("Import reactive"), 98, kvarh, 0, true},
              {QStringLiteral("Export reactive"), 102, kvarh, 0},
              {QStringLiteral("Total reactive"), 106, kvarh, 0},
              {QStringLiteral("Total apparent"), 110, QStringLiteral("kVAh"), 0, true},
              {QStringLiteral("Run hour (HH:MM)"), runHourAddr, QString(), 2, false, true}}},
        };
    }();
    return cards;
}

// The run hour is a time, not a decimal number, so its unit and decimals in the table are not
// used.
QString meterRowText(const MeterRowSpec &row, const MeterReadings &readings) {
    if (row.runHour)
        return meterRunHour(readings[row.addr]);
    return fmtMeter(readings[row.addr], row.unit, row.decimals);
}

// Goes by whether the address is present, not by its value: a reading of NaN is not missing.
bool meterRowMissing(const MeterRowSpec &row, const MeterReadings &readings) {
    return !readings.values.contains(row.addr);
}

// The row starts with an empty text and is filled through setMeterRowText, so that colour,
// property and accessible description are set in one place.
KvRow *meterRow(const QString &label, std::optional<double> value, const QString &unit, int decimals, QWidget *parent) {
    auto *row = new KvRow(label, QString(), std::nullopt, parent);
    row->setAccessibleName(label);
    setMeterRowText(row, fmtMeter(value, unit, decimals), !value.has_value());
    return row;
}

void setMeterRowText(KvRow *row, const QString &text, bool missing) {
    // On a new row the property is unset and reads as false, so without the isValid test a first
    // text equal to the row's own would be skipped and the description never set. The missing flag
    // is compared as well, because it changes the colour even if the text stays the same.
    if (row->value() == text && row->property("missing").toBool() == missing && row->property("missing").isValid())
        return;
    row->setProperty("missing", missing);
    row->setValue(text, missing ? std::optional<QColor>(colors::muted()) : std::nullopt);
    row->setAccessibleDescription(missing ? QStringLiteral("not read") : text);
}

QString meterMeasurementsFrom(int inputShift) { return QStringLiteral("reg %1").arg(inputShift + inputOffset); }

// A stands for the most significant byte of the float and D for the least; the letters give the
// order in which the bytes arrive.
QString meterFloatOrderName(FloatOrder order) {
    switch (order) {
    case FloatOrder::wordSwapped: return QStringLiteral("Word-swapped, CDAB");
    case FloatOrder::bigEndian: return QStringLiteral("Plain float, ABCD");
    case FloatOrder::byteSwapped: return QStringLiteral("Byte-swapped, BADC");
    case FloatOrder::reversed: return QStringLiteral("Reversed, DCBA");
    }
    return {};
}

QString meterOrderFrom(bool settled) {
    return settled ? QStringLiteral("its frequency") : QStringLiteral("not settled yet");
}

QString meterRunHourSource(const MeterReadings &readings) {
    // Has to come first: before any counter is read there is no run hour address either, and the
    // next test would report a failed pairing.
    if (readings.counterWords.isEmpty())
        return QStringLiteral("--");
    if (!readings.runHourAddress)
        return QStringLiteral("neither pairing reads as HH:MM");
    if (*readings.runHourAddress == runHourAddr)
        return QStringLiteral("reg 30114, counters end");
    return QStringLiteral("reg %1, as mapped").arg(*readings.runHourAddress + inputOffset);
}

// Each counter takes four words, so one ends where the next begins; the last, 110 to 113, ends
// just before the run hour at 114. A label reads "IM kWh (30086)".
QList<MeterRawRowSpec> meterCounterRawRows() {
    const QList<QPair<QString, int>> counters{
        {QStringLiteral("IM kWh"), 86},   {QStringLiteral("Ex kWh"), 90},      {QStringLiteral("Total kWh"), 94},
        {QStringLiteral("IM kVArh"), 98}, {QStringLiteral("Ex kVArh"), 102},   {QStringLiteral("Total kVArh"), 106},
        {QStringLiteral("Total kVAh"), 110},
    };
    QList<MeterRawRowSpec> rows;
    for (const auto &[name, addr] : counters)
        rows.append({name + QStringLiteral(" (%1)").arg(addr + inputOffset), addr, 4});
    return rows;
}

// While no pairing has been found the row falls back to address 114, so it always has a label and
// words to look up.
MeterRawRowSpec meterRunHourRawRow(const MeterReadings &readings) {
    const int addr = readings.runHourAddress.value_or(runHourAddr);
    return {QStringLiteral("Run Hour (%1)").arg(addr + inputOffset), addr, 2};
}

QString meterRawWords(const MeterReadings &readings, int addr, int count) {
    return meterWordsHex(
        [&readings](int a) -> std::optional<quint16> {
            // A word that was not read is passed on as absent; a lookup with a default would turn
            // it into a real-looking 0.
            const auto it = readings.counterWords.constFind(a);
            if (it == readings.counterWords.constEnd())
                return std::nullopt;
            return *it;
        },
        addr, count);
}

RawWordsRow::RawWordsRow(const QString &label, const QString &text, QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(12);
    // Both labels start empty and get their content from set() at the end, so the accessible texts
    // are filled along with the visible ones. They must exist before that call.
    _label = makeLabel(QString(), uiFont(12.5), colors::grey(), this);
    _text = makeLabel(QString(), monoFont(12.5, QFont::Medium), colors::text(), this);
    _text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label wraps on a narrow window; the words stay on one line.
    _label->setWordWrap(true);
    row->addWidget(_label, 1);
    row->addWidget(_text);
    set(label, text);
}

void RawWordsRow::set(const QString &label, const QString &text) {
    // Set only on a change: every change is announced to a screen reader.
    if (label != _label->text() || accessibleName().isEmpty()) {
        _label->setText(label);
        setAccessibleName(label);
    }
    // Tested apart from the label, so new words leave the accessible name alone. The isEmpty test
    // lets the description be filled when the visible text already matches.
    if (text != _text->text() || accessibleDescription().isEmpty()) {
        _text->setText(text);
        setAccessibleDescription(text);
    }
}

QString RawWordsRow::label() const { return _label->text(); }

QString RawWordsRow::text() const { return _text->text(); }

// The parent owns the row and deletes it; without a parent that falls to the caller.
RawWordsRow *meterRawWordsRow(const QString &label, const QString &text, QWidget *parent) {
    return new RawWordsRow(label, text, parent);
}

} // namespace keldra
