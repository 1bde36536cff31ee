#include "pages/history/history_plot.h"

#include "base/background.h"
#include "shell/theme.h"
#include "widgets/trend_painter.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include <qcoro/qcorotask.h>

namespace keldra {

Q_LOGGING_CATEGORY(lcHistoryPlot, "keldra.ui.history")

namespace {

constexpr double leftMargin = 44;
constexpr double rightMargin = 10;
constexpr double topMargin = 16; // the write ticks
constexpr double bottomMargin = 20; // the time labels
constexpr double markReach = 5;

QString axisTime(qint64 ms, qint64 span) {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms);
    // A span of minutes would read 07:08, 07:09, 07:09: its seconds tell the labels apart.
    if (span <= 10LL * 60 * 1000)
        return time.toString(QStringLiteral("HH:mm:ss"));
    if (span <= 26LL * 3600 * 1000)
        return time.toString(QStringLiteral("HH:mm"));
    return time.toString(QStringLiteral("dd.MM. HH:mm"));
}

QRectF areaOf(QSizeF size) {
    return QRectF(leftMargin, topMargin, std::max(1.0, size.width() - leftMargin - rightMargin),
                  std::max(1.0, size.height() - topMargin - bottomMargin));
}

double xAt(const QRectF &area, const HistoryWindow &window, qint64 time) {
    const double length = static_cast<double>(std::max<qint64>(window.length(), 1));
    return area.left() + static_cast<double>(time - window.from) / length * area.width();
}

int columnsOf(QSizeF size) { return std::max(1, static_cast<int>(areaOf(size).width())); }

// The base line and the times of the span's start, middle and end under it.
void drawTimeAxis(QPainter &painter, const QRectF &area, const HistoryWindow &window) {
    const QFont labelFont = monoFont(9.5);
    const QFontMetricsF metrics(labelFont);
    painter.setFont(labelFont);
    painter.setPen(QPen(colors::line(), 1));
    painter.drawLine(QPointF(area.left(), area.bottom() + 0.5), QPointF(area.right(), area.bottom() + 0.5));
    painter.setPen(colors::grey());
    const qint64 mid = window.from + window.length() / 2;
    const double labelTop = area.bottom() + 4;
    painter.drawText(QRectF(area.left(), labelTop, area.width(), metrics.height()), Qt::AlignLeft,
                     axisTime(window.from, window.length()));
    painter.drawText(QRectF(area.left(), labelTop, area.width(), metrics.height()), Qt::AlignHCenter,
                     axisTime(mid, window.length()));
    painter.drawText(QRectF(area.left(), labelTop, area.width(), metrics.height()), Qt::AlignRight,
                     axisTime(window.to, window.length()));
}

void drawChart(QPainter &painter, const PlotModel &m, const HistoryWindow &window, QSizeF size,
               const QString &placeholder) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = areaOf(size);
    auto xOf = [&](qint64 time) { return xAt(area, window, time); };
    const QFont labelFont = monoFont(9.5);
    painter.setFont(labelFont);
    const QFontMetricsF metrics(labelFont);

    if (!placeholder.isEmpty()) {
        painter.setPen(colors::grey());
        painter.setFont(uiFont(13));
        painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter | Qt::TextWordWrap, placeholder);
        return;
    }
    painter.save();
    painter.setClipRect(area.adjusted(0, -topMargin, 0, 0));

    // Periods first, under the lines.
    auto shade = [&](const QList<PlotPeriod> &periods, const QColor &colour) {
        for (const PlotPeriod &period : periods) {
            const double x0 = std::max(area.left(), xOf(period.from));
            const double x1 = std::min(area.right(), std::max(xOf(period.to), x0 + 1.5));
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
            const double top = std::clamp(y(v) - metrics.height() / 2, 0.0, size.height() - metrics.height());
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
                        const int x = static_cast<int>(std::floor(xOf(column.time)));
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
                    painter.drawEllipse(QPointF(xOf(segment[0].time), y(segment[0].mean)), 1.6, 1.6);
                    painter.setRenderHint(QPainter::Antialiasing, !dense);
                    continue;
                }
                QPolygonF line;
                line.reserve(segment.size());
                for (qsizetype i = 0; i < segment.size(); ++i) {
                    const QPointF point(xOf(segment[i].time), y(segment[i].mean));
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
        const double x = std::floor(xOf(mark.time)) + 0.5;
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

    drawTimeAxis(painter, area, window);
    if (!range) {
        painter.setPen(colors::grey());
        painter.setFont(uiFont(13));
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("No values in this span"));
    }
}

} // namespace

namespace {

// What the worker draws from: copies, and the span shared read-only (the series points into it).
struct PictureJob {
    std::shared_ptr<const HistorySpan> span;
    const HistorySeries *series = nullptr;
    QList<int> shown;
    HistoryWindow window;
    QString placeholder;
    QSize size;
    qreal ratio = 1;
    quint64 generation = 0;
};

HistoryPlot::Picture drawPicture(const PictureJob &job) {
    HistoryPlot::Picture picture;
    picture.window = job.window;
    picture.size = job.size;
    picture.generation = job.generation;
    static const QList<HistoryEvent> none;
    if (job.placeholder.isEmpty())
        picture.model = plotModel(job.span ? job.series : nullptr, job.span ? job.span->events : none, job.window,
                                  job.shown, columnsOf(job.size));
    else
        picture.model.window = job.window;
    picture.image = QImage((QSizeF(job.size) * job.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.image.setDevicePixelRatio(job.ratio);
    picture.image.fill(Qt::transparent);
    QPainter painter(&picture.image);
    drawChart(painter, picture.model, job.window, job.size, job.placeholder);
    return picture;
}

QCoro::Task<std::optional<HistoryPlot::Picture>> drawInBackground(PictureJob job) {
    // Named before the wait: g++ 12 mishandles a temporary closure inside a co_await expression.
    std::function<HistoryPlot::Picture()> work = [job] { return drawPicture(job); };
    try {
        HistoryPlot::Picture picture =
            co_await runInBackground<HistoryPlot::Picture>(std::move(work), std::chrono::seconds(30));
        co_return picture;
    } catch (const std::exception &error) {
        qCWarning(lcHistoryPlot) << "The chart was not drawn:" << error.what();
        co_return std::nullopt;
    }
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
    ++_generation;
    static const QList<HistoryEvent> none;
    const QList<HistoryEvent> &events = _span ? _span->events : none;
    _writes = _placeholder.isEmpty() ? plotWrites(events, _window) : QList<PlotMark>{};
    QString description = _placeholder.isEmpty()
                              ? historySummary(_series, events, _window, _shown)
                              : _placeholder + QStringLiteral(". ") + historyWindowText(_window) + QLatin1Char('.');
    // The write marks are ticks on the picture; a screen reader hears the first few of them here.
    QStringList texts;
    for (const PlotMark &mark : _writes.mid(0, 5))
        texts << QDateTime::fromMSecsSinceEpoch(mark.time).toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                     QLatin1Char(' ') + mark.text;
    if (!texts.isEmpty())
        description += QStringLiteral(" Writes: ") + texts.join(QStringLiteral("; ")) + QLatin1Char('.');
    setAccessibleDescription(description);
    _requestPicture();
    update();
}

void HistoryPlot::_requestPicture() {
    // One picture at a time: a change while one is drawn is drawn when it comes back.
    if (_drawing || pictureCurrent() || !isVisible() || size().isEmpty())
        return;
    if (_ratio == 0)
        _ratio = devicePixelRatioF();
    _drawing = true;
    PictureJob job{_span, _series, _shown, _window, _placeholder, size(), _ratio, _generation};
    QCoro::connect(drawInBackground(std::move(job)), this, [this](std::optional<Picture> picture) {
        _drawing = false;
        if (!picture || picture->generation != _generation) {
            // Overtaken (or failed): what is current now is drawn next.
            _requestPicture();
            return;
        }
        _picture = std::move(*picture);
        ++_renders;
        update();
        Q_EMIT pictureShown();
    });
}

QRectF HistoryPlot::plotArea() const { return areaOf(size()); }

const PlotModel &HistoryPlot::model() {
    if (pictureCurrent())
        return _picture->model;
    if (!_model || _modelGeneration != _generation) {
        static const QList<HistoryEvent> none;
        if (_placeholder.isEmpty())
            _model = plotModel(_span ? _series : nullptr, _span ? _span->events : none, _window, _shown,
                               columnsOf(size()));
        else
            _model = PlotModel{_window, {}, std::nullopt, {}, {}, {}, 0};
        _modelGeneration = _generation;
    }
    return *_model;
}

double HistoryPlot::_xOf(qint64 time) const { return xAt(plotArea(), _window, time) + _dragOffset; }

qint64 HistoryPlot::_timeAt(double x) const {
    const QRectF area = plotArea();
    const double share = std::clamp((x - area.left()) / area.width(), 0.0, 1.0);
    return _window.from + std::llround(share * static_cast<double>(_window.length()));
}

std::optional<PlotMark> HistoryPlot::markAt(double x) const {
    std::optional<PlotMark> best;
    double distance = markReach + 1;
    for (const PlotMark &mark : _writes) {
        const double d = std::abs(_xOf(mark.time) - x);
        if (d <= markReach && d < distance) {
            distance = d;
            best = mark;
        }
    }
    return best;
}

void HistoryPlot::paintEvent(QPaintEvent *) {
    // The picture comes from the worker and is only copied here: a repaint for the focus ring, a
    // tooltip or an overlapping window costs a copy.
    const qreal ratio = devicePixelRatioF();
    if (ratio != _ratio) {
        _ratio = ratio;
        ++_generation;
    }
    _requestPicture();
    QPainter painter(this);
    if (_picture) {
        HistoryWindow shown = _window;
        if (_dragOffset != 0) {
            // A drag moves the picture under the pointer; the span is asked for on release.
            const qint64 shift = std::llround(-_dragOffset / plotArea().width() * static_cast<double>(_window.length()));
            shown = {_window.from + shift, _window.to + shift};
        }
        if (pictureCurrent() && shown == _picture->window)
            painter.drawImage(QPointF(0, 0), _picture->image);
        else
            _drawHeld(painter, shown);
    }
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(withOpacity(colors::accent(), 0.6), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
}

void HistoryPlot::_drawHeld(QPainter &painter, const HistoryWindow &shown) {
    // The held picture until the current one comes: its value labels as they are, its plot (and
    // the write ticks above it) stretched from its span and size onto the ones shown, and the
    // times of the span shown under it. Never a blank chart between two pictures.
    const Picture &held = *_picture;
    const QRectF from = areaOf(held.size);
    const QRectF to = plotArea();
    const qreal ratio = held.image.devicePixelRatio();
    painter.save();
    painter.setClipRect(QRectF(0, 0, to.left(), to.bottom()));
    painter.drawImage(QRectF(0, 0, from.left(), from.bottom()), held.image,
                      QRectF(0, 0, from.left() * ratio, from.bottom() * ratio));
    const qint64 t0 = std::max(held.window.from, shown.from);
    const qint64 t1 = std::min(held.window.to, shown.to);
    if (t1 > t0) {
        const double sx0 = xAt(from, held.window, t0), sx1 = xAt(from, held.window, t1);
        const double tx0 = xAt(to, shown, t0), tx1 = xAt(to, shown, t1);
        painter.setClipRect(QRectF(to.left(), 0, to.width(), to.bottom()));
        painter.drawImage(QRectF(tx0, 0, tx1 - tx0, to.bottom()), held.image,
                          QRectF(sx0 * ratio, 0, (sx1 - sx0) * ratio, from.bottom() * ratio));
    }
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing);
    drawTimeAxis(painter, to, shown);
    painter.restore();
}

void HistoryPlot::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    ++_generation;
    _requestPicture();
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
