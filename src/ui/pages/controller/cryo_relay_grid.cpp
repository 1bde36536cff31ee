/*
 * Keeps one tile per relay output in step with the service. CryoRelayGrid::_refresh() runs at
 * construction and then through redrawWhileShown(); it turns the model and relay bits into a list
 * and compares the definitions with the last ones. If they match, only the on flags go to the
 * existing tiles, otherwise the tiles are built anew. Each tile paints from its own copy of the
 * relay state. _shown and _tiles stay parallel by index.
 */
#include "pages/controller/cryo_relay_grid.h"

#include "bus/modbus_service.h"
#include "pages/controller/controller_display.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/shown_refresh.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace keldra {

namespace {

// sizeHint() and paintEvent() both take their fonts from these two functions, so the measured and
// the drawn text agree.
QFont tagFont() { return monoFont(9.5, QFont::DemiBold, 0.6); }
QFont labelFont() { return uiFont(13.5, QFont::Medium); }

} // namespace

CryoRelayTile::CryoRelayTile(const QString &tag, const RelayState &relay, QWidget *parent)
    : QWidget(parent), _tag(tag), _relay(relay) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _describe();
}

// Refreshes repeat the same state often; the early return spares a repaint and a new accessible
// name.
void CryoRelayTile::setOn(bool on) {
    if (on == _relay.on)
        return;
    _relay.on = on;
    _describe();
    update();
}

void CryoRelayTile::_describe() {
    setAccessibleName(relaySpokenText(_relay));
    setAccessibleDescription(QStringLiteral("Relay ") + _tag);
}

QColor CryoRelayTile::highlight() const { return _relay.def.hot ? colors::warmAmber() : colors::okGreen(); }

// The 28 and 22 are the insets of paintEvent(), 14 left and right and 11 above and below. A widest
// text of 90 gives a width of 118.
QSize CryoRelayTile::sizeHint() const {
    const QFontMetrics tag(tagFont());
    const QFontMetrics label(labelFont());
    return {std::max(tag.horizontalAdvance(_tag), label.horizontalAdvance(_relay.def.label)) + 28,
            tag.height() + label.height() + 22};
}

// The width may shrink to 60, where the label is elided; the height may not, as both lines need
// it.
QSize CryoRelayTile::minimumSizeHint() const { return {60, sizeHint().height()}; }

void CryoRelayTile::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = _relay.on;
    const QColor colour = on ? highlight() : colors::muted();
    // A pen one pixel wide is centred on its path; the half pixel inset keeps the whole outline
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(on ? withOpacity(colour, 0.38) : colors::line(), 1));
    painter.setBrush(on ? QBrush(withOpacity(colour, 0.07)) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(box, 10, 10);
    const QFontMetrics tag(tagFont());
    const QFontMetrics label(labelFont());
    const QRect inner = rect().adjusted(14, 11, -14, -11);
    painter.setPen(colour);
    painter.setFont(tagFont());
    painter.drawText(QRect(inner.left(), inner.top(), inner.width(), tag.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     _tag);
    painter.setFont(labelFont());
    painter.drawText(QRect(inner.left(), inner.top() + tag.height(), inner.width(), label.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     label.elidedText(_relay.def.label, Qt::ElideRight, inner.width()));
}

CryoRelayGrid::CryoRelayGrid(ModbusService &service, QWidget *parent) : QWidget(parent), _service(service) {
    setObjectName(QStringLiteral("cryoRelayGrid"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new CryoLabel(QStringLiteral("Relays"), this));
    _grid = new QGridLayout;
    _grid->setSpacing(10);
    _grid->setColumnStretch(0, 1);
    _grid->setColumnStretch(1, 1);
    column->addLayout(_grid);
    redrawWhileShown(_service, this, [this] { _refresh(); });
    _refresh();
}

void CryoRelayGrid::_refresh() {
    const DashboardData &d = _service.dashboard();
    const QList<RelayState> relays = relaysFor(d.model, d.relayBits);
    // Sizes are compared first, so the loop never reads past the end of _shown.
    bool sameDefs = relays.size() == _shown.size();
    for (qsizetype i = 0; sameDefs && i < relays.size(); ++i)
        sameDefs = relays[i].def == _shown[i].def;
    _shown = relays;
    if (sameDefs) {
        for (qsizetype i = 0; i < relays.size(); ++i)
            _tiles[i]->setOn(relays[i].on);
        return;
    }
    // Another model: its own outputs.
    qDeleteAll(_tiles);
    // qDeleteAll() leaves the dead pointers in the list.
    _tiles.clear();
    for (qsizetype i = 0; i < relays.size(); ++i) {
        auto *tile = new CryoRelayTile(relayTileTag(relays, i), relays[i], this);
        // Filled row by row: index 5 lands in row 2, column 1.
        _grid->addWidget(tile, int(i / 2), int(i % 2));
        _tiles.append(tile);
    }
}

} // namespace keldra
