/*
 * Two layouts over one service are built up front, and a stack switches between them by window
 * width, so a resize loses nothing either one holds. In the narrow layout a single refresh reads
 * the service's dashboard data and writes it to the banner, main figure, tiles and relays. The
 * model decides the tile set, and tiles are rebuilt only when that set changes. The refresh
 * therefore has to settle the set before it fills in values. Chart messages from both layouts go
 * to the navigator.
 */
#include "pages/controller/controller_home_page.h"

#include "bus/dashboard_alarms.h"
#include "bus/modbus_service.h"
#include "pages/controller/controller_display.h"
#include "pages/controller/controller_widgets.h"
#include "pages/controller/cryo_hero.h"
#include "pages/controller/cryo_overview.h"
#include "shell/home_screen.h"
#include "shell/navigator.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/page_scroll_area.h"
#include "widgets/relay_strip.h"
#include "widgets/shown_refresh.h"
#include "widgets/trend_chart.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace keldra {

namespace {

// The large live numbers of the narrow dashboard use the platform's own monospace face.
QFont liveNumberFont(int px) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(px);
    font.setWeight(QFont::Bold);
    return font;
}

// The half-pixel inset puts the centre of the 1 px pen on pixel centres. On a widget 100 px wide
// the outline runs from 0.5 to 99.5, so its stroke covers 0 to 1 and 99 to 100; without the inset,
// half the border would fall outside the widget and be clipped.
void paintCard(QWidget *widget, const QColor &fill, const QColor &border, qreal radius) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Paints only its tinted background; the icon and text are child widgets, which Qt draws on top
// afterwards.
class Banner : public QFrame {
public:
    explicit Banner(QWidget *parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        paintCard(this, withOpacity(colors::alarmRed(), 0.10), withOpacity(colors::alarmRed(), 0.45), 12);
    }
};

// Drawn at 64 px and shown at 32, so the badge stays sharp on high-density screens. The parent
// owns the returned label.
QLabel *badge(Glyph glyph, const QColor &colour, QWidget *parent) {
    QPixmap tile(64, 64);
    tile.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is changed and handed to the label.
        // The pixel ratio is set only afterwards, so the coordinates in here are raw pixels.
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(colour, 0.14));
        painter.drawRoundedRect(QRectF(0, 0, 64, 64), 18, 18);
        // A margin of 14 on both sides of 36 makes 64, which centres the glyph in the tile.
        painter.drawPixmap(QRectF(14, 14, 36, 36), glyphPixmap(glyph, colour, 18), QRectF(0, 0, 36, 36));
    }
    tile.setDevicePixelRatio(2.0);
    auto *label = new QLabel(parent);
    label->setPixmap(tile);
    label->setFixedSize(32, 32);
    return label;
}

} // namespace

// --- StatTile --------------------------------------------------------------------------------

StatTile::StatTile(Glyph glyph, const QColor &colour, const QString &caption, const QString &spoken, QWidget *parent)
    : QFrame(parent), _caption(caption), _spoken(spoken) {
    setObjectName(QStringLiteral("statTile"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(badge(glyph, colour, this));
    auto *label = new OneLineLabel(caption, this);
    label->setFont(uiFont(10.5, QFont::Bold, 1.0));
    setLabelColour(label, colors::muted());
    top->addWidget(label, 1);
    column->addLayout(top);
    _value = new FitFigure(liveNumberFont(24), this);
    _value->setObjectName(QStringLiteral("tileValue"));
    _value->setColour(colors::text());
    column->addWidget(_value);
}

// The accessible name follows the value on every call: the coil tile with "4.5°C" is read as "Coil
// 4.5 °C".
void StatTile::setValue(const QString &value) {
    _value->setText(value);
    setAccessibleName(_spoken + QLatin1Char(' ') + spokenTemp(value));
}

QString StatTile::value() const { return _value->text(); }

void StatTile::paintEvent(QPaintEvent *) { paintCard(this, colors::card(), colors::line(), 16); }

// --- NarrowDashboard ---------------------------------------------------------------------------

NarrowDashboard::NarrowDashboard(ModbusService &service, QWidget *parent) : QWidget(parent), _service(service) {
    setObjectName(QStringLiteral("narrowDashboard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new PageScrollArea(this);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 20);
    column->setSpacing(14);

    _banner = new Banner(content);
    _banner->setObjectName(QStringLiteral("alarmBanner"));
    auto *bannerRow = new QHBoxLayout(_banner);
    bannerRow->setContentsMargins(14, 10, 14, 10);
    bannerRow->setSpacing(10);
    auto *warning = new QLabel(_banner);
    warning->setPixmap(glyphPixmap(Glyph::warning, colors::alarmRed(), 18));
    bannerRow->addWidget(warning, 0, Qt::AlignTop);
    _bannerText = makeLabel(QString(), uiFont(13, QFont::Bold), colors::alarmRed(), _banner);
    _bannerText->setObjectName(QStringLiteral("bannerText"));
    _bannerText->setWordWrap(true);
    bannerRow->addWidget(_bannerText, 1);
    column->addWidget(_banner);

    auto *hero = new CryoPanel(nullptr, 20, true, content);
    hero->setObjectName(QStringLiteral("heroBox"));
    hero->body()->setSpacing(6);
    _caption = makeLabel(QString(), uiFont(11, QFont::Bold, 1.4), colors::muted(), hero);
    _caption->setObjectName(QStringLiteral("heroCaption"));
    hero->body()->addWidget(_caption);
    _figure = new FitFigure(liveNumberFont(62), hero);
    _figure->setObjectName(QStringLiteral("heroFigure"));
    _figure->setGradient(QColor(0x5E, 0xE7, 0xF5), QColor(0x2B, 0xA6, 0xD9));
    hero->body()->addWidget(_figure);
    column->addWidget(hero);

    // Equal stretch keeps the two columns the same width whatever their texts. The grid must join
    // the column layout before the first refresh, because the tiles take their parent from it.
    _tileGrid = new QGridLayout;
    _tileGrid->setSpacing(12);
    _tileGrid->setColumnStretch(0, 1);
    _tileGrid->setColumnStretch(1, 1);
    column->addLayout(_tileGrid);

    _trend = new TrendChart(service, 140, true, content);
    column->addWidget(_trend);
    _relays = new RelayStrip(content);
    column->addWidget(_relays);
    column->addStretch(1);
    scroll->setBody(content);

    redrawWhileShown(_service, this, [this] { _refresh(); });
    // The first fill is made directly, so the captions, the figure and the tiles exist before the
    // page is ever shown.
    _refresh();
}

// isHidden() reports only an explicit hide. isVisible() would also be false while the page or its
// stack is off screen, and the text would then seem empty during an alarm.
QString NarrowDashboard::bannerText() const { return _banner->isHidden() ? QString() : _bannerText->text(); }
QString NarrowDashboard::heroCaption() const { return _caption->text(); }
QString NarrowDashboard::heroFigure() const { return _figure->text(); }

// The remembered set is empty at first, so the first call always builds. Later calls with the same
// set return early and leave the tiles in place.
void NarrowDashboard::_buildTiles(TileSet set) {
    if (_tileSet == set)
        return;
    _tileSet = set;
    // Deletes at once, which also takes the tiles out of the grid and frees their cells. Pointers
    // obtained earlier from tiles() are invalid after a change of set.
    qDeleteAll(_tiles);
    _tiles.clear();
    QWidget *parent = _tileGrid->parentWidget();
    if (set == TileSet::room) {
        _tiles = {
            new StatTile(Glyph::thermometer, probeColor(1), QStringLiteral("COIL"), QStringLiteral("Coil"), parent),
            new StatTile(Glyph::target, colors::warmAmber(), QStringLiteral("SETPOINT"), QStringLiteral("Set point"),
                         parent)};
    } else {
        _tiles = {
            new StatTile(Glyph::drop, probeColor(1), QStringLiteral("PROBE 1"), QStringLiteral("Probe 1"), parent),
            new StatTile(Glyph::snowflake, probeColor(2), QStringLiteral("PROBE 2 · AFT"),
                         QStringLiteral("Probe 2, antifreeze"), parent),
            new StatTile(Glyph::thermometer, probeColor(3), QStringLiteral("PROBE 3"), QStringLiteral("Probe 3"),
                         parent),
            set == TileSet::vm140 ? new StatTile(Glyph::bolt, colors::warmAmber(), QStringLiteral("COMPRESSOR"),
                                                 QStringLiteral("Compressor current"), parent)
                                  : new StatTile(Glyph::thermometer, probeColor(4), QStringLiteral("PROBE 4"),
                                                 QStringLiteral("Probe 4"), parent)};
    }
    // Fills row by row: tile 2 goes to row 1, column 0 and tile 3 to row 1, column 1. The room set
    // has two tiles and uses row 0 only.
    for (qsizetype i = 0; i < _tiles.size(); ++i)
        _tileGrid->addWidget(_tiles[i], int(i / 2), int(i % 2));
}

void NarrowDashboard::_refresh() {
    const DashboardData &d = _service.dashboard();
    const double scale = d.tempScale;
    const bool chiller = isProbeController(d.model);

    // The banner needs both the alarm flag and at least one code; codes are not even collected
    // while the flag is off.
    const QStringList codes = d.alarmActive ? activeAlarmCodes(d) : QStringList();
    _banner->setVisible(!codes.isEmpty());
    _bannerText->setText(QStringLiteral("ACTIVE ALARMS: ") + codes.join(QStringLiteral(", ")));

    QString spokenCaption;
    QString figure;
    if (chiller) {
        _caption->setText(QStringLiteral("CONTROL TEMPERATURE · ") + tiqControlProbeName(d.controlProbe));
        spokenCaption = QStringLiteral("Control temperature, ") + tiqControlProbeName(d.controlProbe).toLower();
        // For a chiller the room fields carry the control probe's reading, and a status text takes
        // the place of the number.
        figure = fmtProbe(d.roomTemp, d.roomStatus, scale);
    } else {
        _caption->setText(QStringLiteral("ROOM TEMPERATURE"));
        spokenCaption = QStringLiteral("Room temperature");
        figure = fmtTempAt(d.roomTemp, scale);
    }
    _figure->setText(figure);
    _figure->setAccessibleName(spokenCaption + QLatin1Char(' ') + spokenTemp(figure));

    const bool vm140 = d.model == u"VM 140";
    // Must come before the values are written: the room set has two tiles and the chiller sets
    // four, so indexes 2 and 3 exist only once a chiller set is built.
    _buildTiles(!chiller ? TileSet::room : vm140 ? TileSet::vm140 : TileSet::tiq260);
    if (chiller) {
        _tiles[0]->setValue(fmtProbe(d.probe1Temp, d.probe1Status, scale));
        _tiles[1]->setValue(fmtProbe(d.probe2Temp, d.probe2Status, scale));
        _tiles[2]->setValue(fmtProbe(d.probe3Temp, d.probe3Status, scale));
        _tiles[3]->setValue(vm140 ? vm140CompCurrentText(_service) : fmtProbe(d.probe4Temp, d.probe4Status, scale));
    } else {
        _tiles[0]->setValue(fmtTempAt(d.coilTemp, scale));
        // Falls back to the set-point parameter when the controller reports no set point, so the
        // tile shows "--" only if both are absent.
        _tiles[1]->setValue(fmtTempAt(shownSetpoint(d), scale));
    }

    _relays->setRelays(relaysFor(d.model, d.relayBits));
}

// --- ControllerHomePage ------------------------------------------------------------------------

ControllerHomePage::ControllerHomePage(PageContext &ctx, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("controllerHomePage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(this);
    outer->addWidget(_stack);
    _narrow = new NarrowDashboard(ctx.service, _stack);
    _overview = new CryoOverview(ctx.service, _stack);
    _stack->addWidget(_narrow);
    _stack->addWidget(_overview);
    // Capturing the navigator's address keeps the handlers independent of the context object that
    // was passed in.
    Navigator *nav = &ctx.nav;
    for (TrendChart *chart : {_narrow->trend(), _overview->hero()->trend()})
        connect(chart, &TrendChart::message, this,
                [nav](const QString &text, const QColor &colour) { nav->showMessage(text, colour); });
    _choose();
}

bool ControllerHomePage::isWide() const { return _stack->currentWidget() == _overview; }

void ControllerHomePage::_choose() {
    // The same rule as the window's own arrangement: its width, not the page's.
    const bool wide = window()->width() >= HomeScreen::wideWidth;
    // The cast gives both branches of the conditional a common type; pointers to two sibling
    // classes have none.
    _stack->setCurrentWidget(wide ? static_cast<QWidget *>(_overview) : _narrow);
}

void ControllerHomePage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _choose();
}

// The page may have been built before it joined its window, or the window resized while it was
// hidden, so the choice is made again on show.
void ControllerHomePage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _choose();
}

} // namespace keldra
