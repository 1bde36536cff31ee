/*
 * Builds the home tab once and then updates it in place. A refresh takes the service's dashboard
 * and parameter definitions and hands them to the banner, the tiles and the status line; the
 * reading control gets the service and refreshes itself. Layout runs on a separate path: resize
 * and show events sort the same tiles into two or four columns. Both paths rely on the tile list,
 * whose order is the channel order.
 */
#include "pages/scanner/scanner_home_page.h"

#include "bus/dashboard_alarms.h"
#include "bus/modbus_service.h"
#include "pages/scanner/channel_tile.h"
#include "pages/scanner/scanner_read_control.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/icons.h"
#include "widgets/page_scroll_area.h"
#include "widgets/shown_refresh.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace keldra {

namespace {

// Wide windows from this width on (the same switch as the main screen's sidebar).
constexpr int wideWindow = 900;

} // namespace

// With 5 and 0 read, the line is "Alarm status 40126 5 · 40127 0". Before the first read both
// numbers are ignored, so values nobody has read are not shown as a status.
QString scannerStatusLine(bool polled, int alarm1Status, int alarm2Status) {
    if (!polled)
        return QStringLiteral("Waiting for the first read");
    return QStringLiteral("Alarm status 40126 %1 · 40127 %2").arg(alarm1Status).arg(alarm2Status);
}

// The limit itself counts as wide: 900 gives four columns, 899 gives two.
int scannerGridColumns(int windowWidth) { return windowWidth >= wideWindow ? 4 : 2; }

// ---- ScannerAlarmBanner ---------------------------------------------------------------------

ScannerAlarmBanner::ScannerAlarmBanner(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("scannerAlarmBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto *icon = new QLabel(this);
    icon->setPixmap(glyphPixmap(Glyph::warning, colors::alarmRed(), 20));
    icon->setFixedSize(20, 20);
    icon->setAccessibleName(QStringLiteral("Alarm"));
    _text = makeLabel(QString(), uiFont(13, QFont::DemiBold, 0.4), colors::alarmRed(), this);
    _text->setObjectName(QStringLiteral("alarmBannerText"));
    _text->setWordWrap(true);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(_text, 1);
}

// An empty list leaves just the prefix as text; the page hides the banner in that case. Label and
// accessible name change together, and only when the text differs.
void ScannerAlarmBanner::setCodes(const QStringList &codes) {
    const QString text = QStringLiteral("ACTIVE ALARMS: ") + codes.join(QStringLiteral(", "));
    if (text != _text->text()) {
        _text->setText(text);
        setAccessibleName(text);
    }
}

QString ScannerAlarmBanner::text() const { return _text->text(); }

void ScannerAlarmBanner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, the 1 px pen is centred on a pixel row, so the outline is sharp and
    // not cut off at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(colors::alarmRed(), 1));
    painter.setBrush(withOpacity(colors::alarmRed(), 0.08));
    painter.drawRoundedRect(box, 12, 12);
}

// ---- ScannerHomePage ------------------------------------------------------------------------

ScannerHomePage::ScannerHomePage(ModbusService &service, QWidget *parent) : QWidget(parent), _service(service) {
    setObjectName(QStringLiteral("scannerHomePage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new PageScrollArea(this);
    outer->addWidget(scroll);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 18, 16, 24);
    column->setSpacing(14);
    scroll->setBody(content);

    _banner = new ScannerAlarmBanner(content);
    _banner->hide();
    column->addWidget(_banner);
    _control = new ScannerReadControl(_service, content);
    column->addWidget(_control);

    _grid = new QGridLayout;
    _grid->setHorizontalSpacing(12);
    _grid->setVerticalSpacing(12);
    // The tiles are made in channel order but get no cell here; _arrange places them.
    for (int n = 1; n <= scannerChannelCount; ++n)
        _tiles.append(new ChannelTile(n, content));
    column->addLayout(_grid);

    _status = makeLabel(QString(), uiFont(12), colors::muted(), content);
    _status->setObjectName(QStringLiteral("scannerStatusLine"));
    _status->setAlignment(Qt::AlignCenter);
    _status->setWordWrap(true);
    column->addWidget(_status);
    column->addStretch(1);

    redrawWhileShown(_service, this, [this] { _refresh(); });
    _arrange();
    _refresh();
}

QString ScannerHomePage::statusLine() const { return _status->text(); }

void ScannerHomePage::_refresh() {
    const DashboardData &d = _service.dashboard();
    // The dashboard can belong to another kind of device; then there are no codes and the banner
    // stays hidden.
    const QStringList codes = d.isScanner() ? activeAlarmCodes(d) : QStringList();
    _banner->setCodes(codes);
    _banner->setVisible(!codes.isEmpty());
    const QList<ParamDef> params = _service.params();
    for (ChannelTile *tile : std::as_const(_tiles)) {
        const int index = tile->number() - 1;
        if (index < d.channels.size()) {
            tile->setChannel(d.channels.at(index), params);
        } else {
            // Tile 8 has index 7: with fewer than eight channels in the dashboard it gets a blank
            // channel that carries only its number, so it does not keep old values.
            ScannerChannel unread;
            unread.number = tile->number();
            tile->setChannel(unread, params);
        }
    }
    _status->setText(scannerStatusLine(d.lastUpdate.has_value(), d.alarm1Status, d.alarm2Status));
}

void ScannerHomePage::_arrange() {
    const int columns = scannerGridColumns(window()->width());
    // _columns starts at 0, which matches neither layout, so the first call places the tiles.
    if (columns == _columns)
        return;
    _columns = columns;
    // The same tiles move to their new cells; nothing is created again.
    for (ChannelTile *tile : std::as_const(_tiles))
        _grid->removeWidget(tile);
    // Goes over all four columns so that, after a change from four to two, the last two lose their
    // stretch.
    for (int c = 0; c < 4; ++c)
        _grid->setColumnStretch(c, c < columns ? 1 : 0);
    // Tile index 5 lands in row 1, column 1 with four columns, and in row 2, column 1 with two.
    for (int i = 0; i < _tiles.size(); ++i)
        _grid->addWidget(_tiles[i], i / columns, i % columns);
}

void ScannerHomePage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _arrange();
}

// The window may have changed its width while the page was hidden, or the page may have been built
// before it was put in its window, so the columns are checked again.
void ScannerHomePage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _arrange();
}

} // namespace keldra
