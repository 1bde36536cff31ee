#pragma once
// Draws the live trend of room and coil temperatures into any painter. It keeps nothing between
// calls: the range, grid and series are worked out again from the samples on every repaint,
// which the 600-sample cap keeps cheap.

#include "bus/dashboard_data.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

namespace keldra {

// The colours of the probes: 0 the room/control series, 1 coil/probe 1, 2…4 further probe tiles.
// Indices outside 0…4 take the nearest end.
QColor probeColor(int index);

// Room and coil values are drawn over this range; the left strip is kept for the grid labels.
struct TrendRange {
    double lo = 0;
    double hi = 0;
    bool operator==(const TrendRange &) const = default;
};
inline constexpr double trendLabelMargin = 34;

// Absent when no sample holds a value. A spread of 2 or more is widened by 10 % at each end;
// anything narrower is centred on its middle with ±1.
std::optional<TrendRange> trendRange(const QList<TrendSample> &samples);
// A grid value as its label shows it: whole degrees at resolution 1, else one decimal.
QString trendGridLabel(double value, double tempScale);
// The labels of the three grid lines, top first; empty when there is no range.
QStringList trendGridLabels(const QList<TrendSample> &samples, double tempScale);
// "45 s" up to 119 s, from there on whole minutes ("2 min").
QString trendSpanText(qint64 seconds);
// "Last 45 s · 16 samples"; empty below 2 samples.
QString trendFooterText(const QList<TrendSample> &samples);

struct TrendStyle {
    QFont labelFont;
    QFont emptyFont;
};

// Paints the plot into area: the grid with its labels, the filled room series, the coil series
// and the end markers; with fewer than 2 samples the centred "Collecting data…" instead.
void paintTrend(QPainter &painter, const QRectF &area, const QList<TrendSample> &samples, double tempScale,
                const TrendStyle &style);

} // namespace keldra
