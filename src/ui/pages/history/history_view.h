#pragma once
// What the History tab shows, worked out without widgets: which site and slave it reads, the
// spans of its range buttons and of a zoom or pan, the plot's lines folded into pixel columns
// (a gap ends a line, a fold carries its band), the alarm and lost-link periods, the write marks,
// the summary a screen reader hears and the rows of the events list.

#include "history/history_query.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace keldra {

class ModbusService;
class SerialDeviceInfo;

// The site key the history is recorded under for a device: its stable /dev/serial/by-id name when
// the adapter has one, else its path; a bridge by its address. The recording layer keys samples
// the same way, so this is the one place the window decides it.
QString historySiteOf(const SerialDeviceInfo &device);
// The connected device's key, or the last one tried; empty (every site) when none is known.
QString historySiteOf(const ModbusService &service);

// A span [from, to) in milliseconds since the epoch.
struct HistoryWindow {
    qint64 from = 0;
    qint64 to = 0;
    qint64 length() const { return to - from; }
    bool operator==(const HistoryWindow &) const = default;
};

enum class HistoryRange { hour, day, week, month, chosen };
qint64 historyRangeLength(HistoryRange range); // 0 for chosen
QString historyRangeLabel(HistoryRange range);
// The span of a range button that ends at now.
HistoryWindow historyRangeWindow(HistoryRange range, qint64 now);

// Zoom by factor (below 1 zooms in) about the time `at`, kept between a minute and a year;
// pan by a fraction of the span (negative: back in time).
constexpr qint64 historyMinSpan = 60 * 1000;
constexpr qint64 historyMaxSpan = 366LL * 24 * 3600 * 1000;
HistoryWindow zoomWindow(const HistoryWindow &window, double factor, qint64 at);
HistoryWindow panWindow(const HistoryWindow &window, double fraction);

// One pixel column of a line: the mean of its points, and the least and greatest value where a
// folded minute is among them (band true).
struct PlotColumn {
    qint64 time = 0; // the first point's time
    double mean = 0;
    double min = 0;
    double max = 0;
    bool band = false;
};
struct PlotChannel {
    int index = 0; // into the series' channels
    QString name;
    QColor colour;
    bool setPoint = false;
    QList<QList<PlotColumn>> segments; // runs of known values; a gap or a missing value ends one
};
struct PlotPeriod {
    qint64 from = 0;
    qint64 to = 0;
    QString text;
    bool operator==(const PlotPeriod &) const = default;
};
struct PlotMark {
    qint64 time = 0;
    QString text; // "SP 4.0 → 3.0, verified"
    bool verified = false;
};
struct PlotModel {
    HistoryWindow window;
    QList<PlotChannel> channels;
    std::optional<std::pair<double, double>> range; // the value axis: none when nothing is known
    QList<PlotPeriod> alarms;
    QList<PlotPeriod> linkLost;
    QList<PlotMark> writes;
    int bandColumns = 0; // columns drawn with a band
};

// The value channels of a series that a line is drawn for (words such as relays are not).
QList<int> plottedChannels(const HistoryKey &key);
QColor historyChannelColour(const HistoryKey &key, int channel, int order);
// Points further apart than this are not joined: three raw intervals (at least 10 s), or 150 s
// where a fold is involved.
qint64 historyGapLimit(const HistorySeries &series);

// The plot of the shown channels over window, in `columns` pixel columns.
PlotModel plotModel(const HistorySeries *series, const QList<HistoryEvent> &events, const HistoryWindow &window,
                    const QList<int> &shown, int columns);

// The write marks of the span (the model's, without working out its lines).
QList<PlotMark> plotWrites(const QList<HistoryEvent> &events, const HistoryWindow &window);
// "SP 4.0 → 3.0, verified".
QString writeMarkText(const HistoryEvent &event);
// What the chart says to a screen reader: the span, then least, mean and greatest value of each
// shown channel, then the number of alarms and writes.
QString historySummary(const HistorySeries *series, const QList<HistoryEvent> &events, const HistoryWindow &window,
                       const QList<int> &shown);
// "2024-03-04 10:00 – 2024-03-11 10:00".
QString historyWindowText(const HistoryWindow &window);

// One line of the events list: time, kind, code and name, old → new, verified, until.
QStringList historyEventRow(const HistoryEvent &event);
QStringList historyEventHeaders();

// The series the tab draws for a model: the one of that model with the most points, else the
// one with the most points; nullptr when there is none.
const HistorySeries *chosenSeries(const HistorySpan &span, const QString &model);

} // namespace keldra
