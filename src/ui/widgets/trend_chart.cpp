/*
 * Shows the service's trend samples as a plot with a legend and a footer, and saves them as CSV.
 * The constructor builds the widgets and ties _refresh to the service's notifications; _refresh
 * then sets the texts and asks for a repaint only if the trend or the scale moved. The plot reads
 * the samples straight from the service as it paints, so the service must outlive the chart. An
 * export works on its own copy of the samples and reports its outcome through the message signal.
 */
#include "widgets/trend_chart.h"

#include "base/atomic_file.h"
#include "bus/modbus_service.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/icons.h"
#include "widgets/shown_refresh.h"
#include "widgets/trend_painter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace keldra {

namespace {

// An exact match on the model key; any other model, an empty one included, gets the Room and Coil
// legends.
bool probeFamily(const QString &model) { return model == u"TiQ 260" || model == u"VM 140"; }

QString csvValue(const std::optional<double> &v) {
    // An absent, NaN or infinite value gives an empty string, so the row keeps its three columns.
    // QString::number uses a decimal point whatever the locale; a decimal comma would split the
    // cell. 21.46 becomes "21.5".
    if (!v || !std::isfinite(*v))
        return {};
    return QString::number(*v, 'f', 1);
}

QLabel *legendDot(const QColor &colour, QWidget *parent) {
    // 16 device pixels at ratio 2 make the 8 logical pixels the label is fixed to.
    QPixmap dot(16, 16);
    dot.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap's ratio is changed.
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(0, 0, 16, 16));
    }
    dot.setDevicePixelRatio(2.0);
    auto *label = new QLabel(parent);
    label->setPixmap(dot);
    label->setFixedSize(8, 8);
    return label;
}

// What a reader hears for a value of the last sample.
QString spoken(const ModbusService &service, const std::optional<double> &v) {
    if (!v || !std::isfinite(*v))
        return QStringLiteral("no reading");
    QString text = service.fmtTemp(v);
    // Swaps the last two characters of the service's text for a spaced unit, so fmtTemp must end
    // in a two-character unit: "21.5°C" would become "21.5 °C".
    text.chop(2);
    return text + QStringLiteral(" °C");
}

} // namespace

// The headers are written without quoting, so they must hold no comma, quote or line break.
// Without samples the result is the header line alone.
QByteArray trendCsv(const QList<TrendSample> &samples, const QString &roomHeader, const QString &coilHeader) {
    QString out = QStringLiteral("time,") + roomHeader + QLatin1Char(',') + coilHeader + QLatin1Char('\n');
    for (const TrendSample &s : samples)
        out += s.t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char(',') + csvValue(s.room) +
               QLatin1Char(',') + csvValue(s.coil) + QLatin1Char('\n');
    return out.toUtf8();
}

// The plot: painted from the service's samples every time, nothing kept.
class TrendChart::Plot : public QWidget {
public:
    Plot(ModbusService &service, QWidget *parent) : QWidget(parent), _service(service) {
        setObjectName(QStringLiteral("trendPlot"));
        setAccessibleName(QStringLiteral("Live trend"));
        _style.labelFont = uiFont(9);
        _style.emptyFont = uiFont(12);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // Of a widget 300 by 100, the trend gets 292 by 92, starting 4 down from the top.
        QPainter painter(this);
        // Room for the end marker's halo at the right edge and at the top and bottom lines.
        paintTrend(painter, QRectF(rect()).adjusted(0, 4, -8, -4), _service.trend(), _service.dashboard().tempScale,
                   _style);
    }

private:
    ModbusService &_service;
    TrendStyle _style;
};

// The order matters at the end: _refresh writes to the legends, the footer, the button and the
// plot, so it may run only once they exist.
TrendChart::TrendChart(ModbusService &service, std::optional<int> plotHeight, bool framed, QWidget *parent)
    : QFrame(parent), _service(service), _framed(framed) {
    setObjectName(QStringLiteral("trendChart"));
    auto *column = new QVBoxLayout(this);
    if (framed)
        column->setContentsMargins(16, 12, 16, 12);
    else
        column->setContentsMargins(12, 8, 12, 6);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *title = makeLabel(QStringLiteral("LIVE TREND"), uiFont(11, QFont::Bold, 1.4), colors::grey(), this);
    title->setObjectName(QStringLiteral("trendTitle"));
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(legendDot(probeColor(0), this));
    _roomLegend = makeLabel(QString(), uiFont(11), colors::grey(), this);
    _roomLegend->setObjectName(QStringLiteral("roomLegend"));
    header->addWidget(_roomLegend);
    header->addSpacing(8);
    header->addWidget(legendDot(probeColor(1), this));
    _coilLegend = makeLabel(QString(), uiFont(11), colors::grey(), this);
    _coilLegend->setObjectName(QStringLiteral("coilLegend"));
    header->addWidget(_coilLegend);
    header->addSpacing(4);
    _export = new QToolButton(this);
    _export->setObjectName(QStringLiteral("exportTrend"));
    _export->setIcon(glyphIcon(Glyph::download, colors::accent(), 16));
    _export->setIconSize(QSize(16, 16));
    _export->setFixedSize(26, 26);
    _export->setToolTip(QStringLiteral("Export trend…"));
    _export->setAccessibleName(QStringLiteral("Export trend…"));
    // Strong focus lets Tab reach the button, which the Enter handling in keyPressEvent relies on.
    _export->setFocusPolicy(Qt::StrongFocus);
    _export->setCursor(Qt::PointingHandCursor);
    connect(_export, &QToolButton::clicked, this, &TrendChart::exportTrend);
    header->addWidget(_export);
    column->addLayout(header);

    _plot = new Plot(service, this);
    // A given height is fixed; otherwise the stretch of 1 hands the plot the height left over, but
    // at least 40.
    if (plotHeight) {
        _plot->setFixedHeight(*plotHeight);
        column->addWidget(_plot);
    } else {
        _plot->setMinimumHeight(40);
        _plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        column->addWidget(_plot, 1);
    }

    _footer = makeLabel(QString(), uiFont(10), colors::grey(), this);
    _footer->setObjectName(QStringLiteral("trendFooter"));
    column->addWidget(_footer);

    // The helper object becomes a child of this chart and goes with it, so the captured pointer
    // stays valid and the result need not be kept.
    redrawWhileShown(_service, this, [this] { _refresh(); });
    _refresh();
}

QWidget *TrendChart::plot() const { return _plot; }

QString TrendChart::roomLegend() const { return _roomLegend->text(); }
QString TrendChart::coilLegend() const { return _coilLegend->text(); }
// Trimming turns the single space that holds the line open back into an empty text.
QString TrendChart::footerText() const { return _footer->text().trimmed(); }

void TrendChart::_refresh() {
    const QList<TrendSample> &samples = _service.trend();
    const bool chiller = probeFamily(_service.dashboard().model);
    const QString room = chiller ? QStringLiteral("Control") : QStringLiteral("Room");
    const QString coil = chiller ? QStringLiteral("Probe 1") : QStringLiteral("Coil");
    _roomLegend->setText(room);
    _coilLegend->setText(coil);
    // Reading parameters or writing one notifies as often as a poll does, but leaves the trend as
    // it was: the plot is redrawn and the footer's span worked out (two local times) only when the
    // trend or the scale moved.
    const std::pair<quint64, double> trend{_service.trendRevision(), _service.dashboard().tempScale};
    // The optional is empty at first and so differs from any pair: the first call always fills the
    // footer and paints.
    const bool moved = _shownTrend != trend;
    _shownTrend = trend;
    // The footer keeps its line while empty, so the plot does not jump when it appears.
    if (moved) {
        const QString footer = trendFooterText(samples);
        _footer->setText(footer.isEmpty() ? QStringLiteral(" ") : footer);
    }
    // Read back from the label, so the description below has the footer even when it was not
    // worked out anew.
    const QString footer = _footer->text().trimmed();
    _export->setEnabled(!samples.isEmpty());

    QString description;
    // This guard also keeps last() from being called on an empty list.
    if (samples.size() < 2) {
        description = QStringLiteral("Collecting data…");
    } else {
        const TrendSample &last = samples.last();
        description = room + QLatin1Char(' ') + spoken(_service, last.room) + QStringLiteral(", ") + coil +
                      QLatin1Char(' ') + spoken(_service, last.coil) + QStringLiteral(". ") + footer;
    }
    // Set even when the trend did not move, because the names in it follow the model, which is not
    // part of the compared pair.
    _plot->setAccessibleDescription(description);
    if (moved)
        _plot->update();
}

void TrendChart::exportTrend() {
    // What the user saw when asking: the link may drop (and the trend empty) while the dialog is open.
    const QList<TrendSample> samples = _service.trend();
    // The button is disabled without samples, but this method is public and can be called
    // directly.
    if (samples.isEmpty()) {
        Q_EMIT message(QStringLiteral("No trend samples to export yet"), colors::muted());
        return;
    }
    // Taken before the dialog opens, like the samples, so that the column names belong to the
    // saved data even if the model changes meanwhile.
    const QString room = roomLegend().toLower();
    const QString coil = coilLegend().toLower();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    // A pack's model key may hold any character; the file name keeps letters and digits.
    QString slug;
    // isLetterOrNumber() also accepts letters such as é, hence the test for ASCII. "TiQ 260"
    // becomes "tiq-260".
    for (const QChar c : _service.dashboard().model.toLower())
        slug += c.isLetterOrNumber() && c.unicode() < 128 ? c : QLatin1Char('-');
    const QString suggested = folder + QStringLiteral("/keldra-trend-") + slug + QLatin1Char('-') +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                              QStringLiteral(".csv");

    // The dialog runs its own event loop, in which the chart may be destroyed. The pointer then
    // turns null and the method returns without touching a member.
    QPointer<TrendChart> self(this);
    QString path = _choosePath ? _choosePath(this, suggested)
                               : QFileDialog::getSaveFileName(this, QStringLiteral("Export trend"), suggested,
                                                              QStringLiteral("CSV files (*.csv)"));
    if (!self || path.isEmpty())
        return;
    // "trend" becomes "trend.csv", while "trend.txt" keeps the ending the user typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    try {
        writeFileAtomically(path, trendCsv(samples, room, coil));
        Q_EMIT message(QStringLiteral("Trend saved to ") + QDir::toNativeSeparators(path), colors::okGreen());
    } catch (const FileWriteError &e) {
        Q_EMIT message(QStringLiteral("Export failed: ") + e.message(), colors::alarmRed());
    }
}

void TrendChart::keyPressEvent(QKeyEvent *event) {
    // Enter on the focused export button exports, as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && _export->hasFocus()) {
        event->accept();
        // click() goes through the clicked signal like the mouse, and does nothing while the
        // button is disabled.
        _export->click();
        return;
    }
    QFrame::keyPressEvent(event);
}

void TrendChart::paintEvent(QPaintEvent *) {
    if (!_framed)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors::line(), 1));
    painter.setBrush(colors::card());
    // The half-pixel inset puts the 1-pixel outline on whole pixels: at a width of 200 it runs
    // from 0.5 to 199.5. On the edge itself, half of it would be cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

} // namespace keldra
