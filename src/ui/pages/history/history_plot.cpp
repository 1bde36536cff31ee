#include "pages/history/history_plot.h"

#include "shell/theme.h"
#include "widgets/trend_painter.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace keldra {

namespace {

constexpr double leftMargin = 44;
constexpr double rightMargin = 10;
constexpr double topMargin = 16; // the write ticks
constexpr double bottomMargin = 20; // the time labels
constexpr double markReach = 5;

QString axisTime(qint64 ms, qint64 span) {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms);
    if (span <= 26LL * 3600 * 1000)
        return time.toString(QStringLiteral("HH:mm"));
    return time.toString(QStringLiteral("dd.MM. HH:mm"));
}

} // namespace

HistoryPlot::HistoryPlot(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("historyPlot"));
    setAccessibleName(QStringLiteral("History chart"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumHeight(180);
    setCursor(Qt::OpenHandCursor);
    setToolTip(QString()); // tooltips come from the write marks
}

void HistoryPlot::setData(std::shared_ptr<const HistorySpan> span, const HistorySeries *series, QList<int> shown) {
    _span = std::move(span);
    _series = series;
    _shown = std::move(shown);
    _changed();
}

void HistoryPlot::setWindow(const HistoryWindow &window) {
    if (window == _window)
        return;
    _window = window;
    _dragOffset = 0;
    _changed();
}

void HistoryPlot::setPlaceholder(const QString &text) {
    if (text == _placeholder)
        return;
    _placeholder = text;
    _changed();
}

void HistoryPlot::_changed() {
    _model.reset();
    _picture.reset();
    static const QList<HistoryEvent> none;
    QString description = _placeholder.isEmpty()
                              ? historySummary(_series, _span ? _span->events : none, _window, _shown)
                              : _placeholder + QStringLiteral(". ") + historyWindowText(_window) + QLatin1Char('.');
    // The write marks are ticks on the picture; a screen reader hears the first few of them here.
    const PlotModel &marks = model();
    QStringList texts;
    for (const PlotMark &mark : marks.writes.mid(0, 5))
        texts << QDateTime::fromMSecsSinceEpoch(mark.time).toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                     QLatin1Char(' ') + mark.text;
    if (!texts.isEmpty())
        description += QStringLiteral(" Writes: ") + texts.join(QStringLiteral("; ")) + QLatin1Char('.');
    setAccessibleDescription(description);
    update();
}

QRectF HistoryPlot::plotArea() const {
    return QRectF(leftMargin, topMargin, std::max(1.0, width() - leftMargin - rightMargin),
                  std::max(1.0, height() - topMargin - bottomMargin));
}

const PlotModel &HistoryPlot::model() {
    const int columns = std::max(1, static_cast<int>(plotArea().width()));
    if (!_model || _modelColumns != columns) {
        static const QList<HistoryEvent> none;
        _model = plotModel(_span ? _series : nullptr, _span ? _span->events : none, _window, _shown, columns);
        _modelColumns = columns;
    }
    return *_model;
}

double HistoryPlot::_xOf(qint64 time) const {
    const QRectF area = plotArea();
    const double length = static_cast<double>(std::max<qint64>(_window.length(), 1));
    return area.left() + static_cast<double>(time - _window.from) / length * area.width() + _dragOffset;
}

qint64 HistoryPlot::_timeAt(double x) const {
    const QRectF area = plotArea();
    const double share = std::clamp((x - area.left()) / area.width(), 0.0, 1.0);
    return _window.from + std::llround(share * static_cast<double>(_window.length()));
}

std::optional<PlotMark> HistoryPlot::markAt(double x) {
    std::optional<PlotMark> best;
    double distance = markReach + 1;
    for (const PlotMark &mark : model().writes) {
        const double d = std::abs(_xOf(mark.time) - x);
        if (d <= markReach && d < distance) {
            distance = d;
            best = mark;
        }
    }
    return best;
}

void HistoryPlot::paintEvent(QPaintEvent *) {
    // The picture is kept until what it shows changes (data, span, size, a drag): a repaint for
    // the focus ring, a tooltip or an overlapping window only copies it.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (!_picture || _picture->size() != pixels || _pictureOffset != _dragOffset) {
        _picture.emplace(pixels);
        _picture->setDevicePixelRatio(ratio);
        _picture->fill(Qt::transparent);
        QPainter painter(&*_picture);
        _render(painter);
        _pictureOffset = _dragOffset;
        ++_renders;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, *_picture);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(withOpacity(colors::accent(), 0.6), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
}

void HistoryPlot::_render(QPainter &painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = plotArea();
    const QFont labelFont = monoFont(9.5);
    painter.setFont(labelFont);
    const QFontMetricsF metrics(labelFont);

    if (!_placeholder.isEmpty()) {
        painter.setPen(colors::grey());
        painter.setFont(uiFont(13));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, _placeholder);
        return;
    }
    const PlotModel &m = model();
    painter.save();
    painter.setClipRect(area.adjusted(0, -topMargin, 0, 0));

    // Periods first, under the lines.
    auto shade = [&](const QList<PlotPeriod> &periods, const QColor &colour) {
        for (const PlotPeriod &period : periods) {
            const double x0 = std::max(area.left(), _xOf(period.from));
            const double x1 = std::min(area.right(), std::max(_xOf(period.to), x0 + 1.5));
            painter.fillRect(QRectF(x0, area.top(), x1 - x0, area.height()), colour);
        }
    };
    shade(m.linkLost, withOpacity(colors::grey(), 0.16));
    shade(m.alarms, withOpacity(colors::alarmRed(), 0.18));

    const std::optional<std::pair<double, double>> range = m.range;
    auto y = [&](double v) {
        return area.top() + area.height() * (1 - (v - range->first) / (range->second - range->first));
    };
    if (range) {
        painter.setClipping(false);
        const double mid = (range->first + range->second) / 2;
        for (const double v : {range->second, mid, range->first}) {
            const double lineY = std::floor(y(v)) + 0.5;
            painter.setPen(QPen(QColor(0x2A, 0x31, 0x3B), 1));
            painter.drawLine(QPointF(area.left(), lineY), QPointF(area.right(), lineY));
            painter.setPen(colors::grey());
            const double top = std::clamp(y(v) - metrics.height() / 2, 0.0, height() - metrics.height());
            painter.drawText(QRectF(0, top, leftMargin - 6, metrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                             trendGridLabel(v, 0.1));
        }
        painter.setClipRect(area.adjusted(0, -topMargin, 0, 0));
        // Bands where minutes are folded: one pixel column each, filled as whole-pixel rectangles
        // without antialiasing, the raster engine's fastest fill (a polygon of a week's zigzag
        // took 50 ms to fill, rectangles in fractional coordinates 3.5 ms).
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (const PlotChannel &channel : m.channels) {
            const QColor band = withOpacity(channel.colour, 0.22);
            for (const QList<PlotColumn> &segment : channel.segments)
                for (const PlotColumn &column : segment)
                    if (column.band) {
                        const int x = static_cast<int>(std::floor(_xOf(column.time)));
                        const int top = static_cast<int>(std::floor(y(column.max)));
                        const int bottom = std::max(top + 1, static_cast<int>(std::ceil(y(column.min))));
                        painter.fillRect(QRect(x, top, 1, bottom - top), band);
                    }
        }
        // The lines of means. A line with a point in most pixel columns is drawn without
        // antialiasing: its neighbours are a pixel apart, so smoothing shows nothing, and it costs
        // most of a week's picture (15 ms of a 1200 px chart). A sparse line keeps its smoothing.
        // A level stretch (a set point) keeps only its ends.
        for (const PlotChannel &channel : m.channels) {
            qsizetype points = 0;
            for (const QList<PlotColumn> &segment : channel.segments)
                points += segment.size();
            const bool dense = points * 3 > static_cast<qsizetype>(area.width());
            painter.setRenderHint(QPainter::Antialiasing, !dense);
            // Dense: a one-pixel (cosmetic) pen, which the raster engine draws as runs of pixels,
            // twice, a pixel apart, for the weight of the smooth line. A wider pen is stroked into
            // a polygon of the whole zigzag first, which costs more than the smoothing.
            QPen pen(channel.colour, dense ? 0.0 : (channel.setPoint ? 1.4 : 1.8));
            pen.setCosmetic(dense);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            if (channel.setPoint)
                pen.setStyle(Qt::DashLine);
            for (const QList<PlotColumn> &segment : channel.segments) {
                if (segment.size() == 1) {
                    // A lone value between gaps is a dot, never a line to a made-up neighbour.
                    painter.setRenderHint(QPainter::Antialiasing, true);
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(channel.colour);
                    painter.drawEllipse(QPointF(_xOf(segment[0].time), y(segment[0].mean)), 1.6, 1.6);
                    painter.setRenderHint(QPainter::Antialiasing, !dense);
                    continue;
                }
                QPolygonF line;
                line.reserve(segment.size());
                for (qsizetype i = 0; i < segment.size(); ++i) {
                    const QPointF point(_xOf(segment[i].time), y(segment[i].mean));
                    const bool level = i > 0 && i + 1 < segment.size() && segment[i - 1].mean == segment[i].mean &&
                                       segment[i + 1].mean == segment[i].mean;
                    if (!level)
                        line << point;
                }
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawPolyline(line);
                if (dense && !channel.setPoint)
                    painter.drawPolyline(line.translated(0, 1));
            }
        }
        painter.setRenderHint(QPainter::Antialiasing, true);
    }
    // Writes: a tick from the top edge down into the plot.
    for (const PlotMark &mark : m.writes) {
        const double x = std::floor(_xOf(mark.time)) + 0.5;
        const QColor colour = mark.verified ? colors::warmAmber() : colors::alarmRed();
        painter.setPen(QPen(withOpacity(colour, 0.55), 1, Qt::DotLine));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        QPolygonF tick;
        tick << QPointF(x - 4.5, 2) << QPointF(x + 4.5, 2) << QPointF(x, topMargin - 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPolygon(tick);
    }
    painter.restore();

    painter.setPen(QPen(colors::line(), 1));
    painter.drawLine(QPointF(area.left(), area.bottom() + 0.5), QPointF(area.right(), area.bottom() + 0.5));
    painter.setPen(colors::grey());
    painter.setFont(labelFont);
    const qint64 mid = _window.from + _window.length() / 2;
    const double labelTop = area.bottom() + 4;
    painter.drawText(QRectF(area.left(), labelTop, area.width(), metrics.height()), Qt::AlignLeft,
                     axisTime(_window.from, _window.length()));
    painter.drawText(QRectF(area.left(), labelTop, area.width(), metrics.height()), Qt::AlignHCenter,
                     axisTime(mid, _window.length()));
    painter.drawText(QRectF(area.left(), labelTop, area.width(), metrics.height()), Qt::AlignRight,
                     axisTime(_window.to, _window.length()));
    if (!range) {
        painter.setFont(uiFont(13));
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("No values in this span"));
    }
}

void HistoryPlot::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    update();
}

void HistoryPlot::wheelEvent(QWheelEvent *event) {
    const int steps = event->angleDelta().y();
    if (steps == 0 || !_placeholder.isEmpty()) {
        event->ignore();
        return;
    }
    event->accept();
    const double factor = steps > 0 ? 0.8 : 1.25;
    Q_EMIT windowRequested(zoomWindow(_window, factor, _timeAt(event->position().x())));
}

void HistoryPlot::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    _dragStart = event->position().x();
    _dragOffset = 0;
    setCursor(Qt::ClosedHandCursor);
}

void HistoryPlot::mouseMoveEvent(QMouseEvent *event) {
    if (!_dragStart)
        return QWidget::mouseMoveEvent(event);
    _dragOffset = event->position().x() - *_dragStart;
    update();
}

void HistoryPlot::mouseReleaseEvent(QMouseEvent *event) {
    if (!_dragStart || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const double moved = _dragOffset;
    _dragStart.reset();
    _dragOffset = 0;
    setCursor(Qt::OpenHandCursor);
    update();
    if (std::abs(moved) >= 3)
        Q_EMIT windowRequested(panWindow(_window, -moved / plotArea().width()));
}

void HistoryPlot::keyPressEvent(QKeyEvent *event) {
    const qint64 centre = _window.from + _window.length() / 2;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        Q_EMIT windowRequested(zoomWindow(_window, 0.5, centre));
        break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        Q_EMIT windowRequested(zoomWindow(_window, 2.0, centre));
        break;
    case Qt::Key_Left:
        Q_EMIT windowRequested(panWindow(_window, -0.25));
        break;
    case Qt::Key_Right:
        Q_EMIT windowRequested(panWindow(_window, 0.25));
        break;
    case Qt::Key_Home:
        Q_EMIT firstRequested();
        break;
    case Qt::Key_End:
        Q_EMIT latestRequested();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool HistoryPlot::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (const auto mark = markAt(help->pos().x()))
            QToolTip::showText(help->globalPos(),
                               QDateTime::fromMSecsSinceEpoch(mark->time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                                   QStringLiteral("\n") + mark->text,
                               this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace keldra
