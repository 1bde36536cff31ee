#pragma once
// How the meter pages put values into words: value texts, the card layout by window width, the
// cards and their rows, and the lines that explain how the meter is being read.

#include "bus/dashboard_data.h"
#include "catalogue/register_metadata.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace keldra {

class KvRow;

// "--" when missing, else the value with exactly `decimals` decimals, a space and the unit (the
// space stays when the unit is empty).
QString fmtMeter(std::optional<double> value, const QString &unit, int decimals = 2);
// Card columns for a window width: floor((width − 28 + 10) / 450), 1 to 3.
int meterCardColumns(int width);
// The cards of each column: card k goes to column k mod columns.
QList<QList<int>> meterCardLayout(int cards, int columns);

struct MeterRowSpec {
    QString label;
    int addr = 0; // input address in MeterReadings.values
    QString unit;
    int decimals = 2;
    bool dividerBefore = false;
    bool runHour = false; // shown as hours.minutes text, not as a number with a unit

    bool operator==(const MeterRowSpec &) const = default;
};

struct MeterCardSpec {
    QString title;
    QList<MeterRowSpec> rows;
};

// The six cards of the meter's home tab, in order.
const QList<MeterCardSpec> &meterCards();
// The value text of a row and whether it is missing.
QString meterRowText(const MeterRowSpec &row, const MeterReadings &readings);
bool meterRowMissing(const MeterRowSpec &row, const MeterReadings &readings);

// A label/value row with fmtMeter's text, drawn grey when the value is missing.
KvRow *meterRow(const QString &label, std::optional<double> value, const QString &unit, int decimals = 2,
                QWidget *parent = nullptr);
// Sets a row made by meterRow in place.
void setMeterRowText(KvRow *row, const QString &text, bool missing);

// "How this meter is being read".
QString meterMeasurementsFrom(int inputShift);
QString meterFloatOrderName(FloatOrder order);
QString meterOrderFrom(bool settled);
QString meterRunHourSource(const MeterReadings &readings);

struct MeterRawRowSpec {
    QString label;
    int addr = 0;
    int count = 4;
    bool operator==(const MeterRawRowSpec &) const = default;
};
// The seven energy counters, four words each.
QList<MeterRawRowSpec> meterCounterRawRows();
// The two run-hour words where the run hour was found (114 when nowhere).
MeterRawRowSpec meterRunHourRawRow(const MeterReadings &readings);
// The raw words as kept by meter polling, four hex digits each; "--" when any is missing.
QString meterRawWords(const MeterReadings &readings, int addr, int count);

// A grey label at the left and a monospace value at the right.
class RawWordsRow : public QWidget {
    Q_OBJECT
public:
    RawWordsRow(const QString &label, const QString &text, QWidget *parent = nullptr);
    void set(const QString &label, const QString &text);
    QString label() const;
    QString text() const;

private:
    QLabel *_label;
    QLabel *_text;
};

RawWordsRow *meterRawWordsRow(const QString &label, const QString &text, QWidget *parent = nullptr);

} // namespace keldra
