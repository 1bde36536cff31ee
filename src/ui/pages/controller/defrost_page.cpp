/*
 * Shows the defrost state of the connected model and leads to its settings. The constructor builds
 * the fixed cards once; the relay rows depend on the model, so _refresh() makes them, first at the
 * end of construction and later through redrawWhileShown(). One _refresh() feeds the stage, the
 * coil temperature, the relay rows and the strip from the same dashboard data. The settings entry
 * is a button that paints itself, and its click runs openSettings(). The page holds a reference to
 * its context, which has to outlive it.
 */
#include "pages/controller/defrost_page.h"

#include "bus/modbus_service.h"
#include "pages/controller/controller_display.h"
#include "shell/navigator.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/icons.h"
#include "widgets/relay_strip.h"
#include "widgets/shown_refresh.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace keldra {

// --- ListEntryButton ---------------------------------------------------------------------------

ListEntryButton::ListEntryButton(Glyph glyph, const QString &title, QWidget *parent)
    : QAbstractButton(parent), _glyph(glyph) {
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(48);
}

// click() sends clicked() just as the mouse does, and does nothing on a disabled button. Other
// keys, Space among them, are left to the base class.
void ListEntryButton::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ListEntryButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Hover, focus and press share one tinted box: the fill is 0.06, or 0.12 while pressed. The
    // outline is drawn for focus alone, which tells it apart from hover.
    if (underMouse() || hasFocus() || isDown()) {
        painter.setPen(hasFocus() ? QPen(withOpacity(colors::accent(), 0.6), 1) : Qt::NoPen);
        painter.setBrush(withOpacity(colors::accent(), isDown() ? 0.12 : 0.06));
        painter.drawRoundedRect(box, 10, 10);
    }
    const int mid = height() / 2;
    painter.drawPixmap(QRect(8, mid - 11, 22, 22), glyphPixmap(_glyph, colors::accent(), 22));
    painter.setPen(colors::text());
    painter.setFont(uiFont(14, QFont::Medium));
    // The title keeps clear of both pictures. At a width of 240 it runs from 44 to 204, between
    // the icon ending at 30 and the chevron starting at 212.
    painter.drawText(QRect(44, 0, width() - 80, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    painter.drawPixmap(QRect(width() - 28, mid - 9, 18, 18), glyphPixmap(Glyph::chevronRight, colors::muted(), 18));
}

// --- DefrostPage -----------------------------------------------------------------------------

DefrostPage::DefrostPage(PageContext &ctx, QWidget *parent) : QWidget(parent), _ctx(ctx) {
    setObjectName(QStringLiteral("defrostPage"));
    const PageColumn page = centredPageColumn(this, 760, QMargins(16, 20, 16, 28), 14);
    QWidget *content = page.content;
    QVBoxLayout *column = page.column;

    auto *status = new SectionCard(QStringLiteral("Defrost Status"), nullptr, nullptr, content);
    _stage = new KvRow(QStringLiteral("Stage"), QString(), std::nullopt, status);
    _stage->setObjectName(QStringLiteral("defrostStage"));
    _coil = new KvRow(QStringLiteral("Coil Temperature"), QString(), std::nullopt, status);
    _coil->setObjectName(QStringLiteral("defrostCoil"));
    status->body()->addWidget(_stage);
    status->body()->addWidget(_coil);
    column->addWidget(status);

    _relayCard = new SectionCard(QStringLiteral("Relay Behavior (Active)"), nullptr, nullptr, content);
    column->addWidget(_relayCard);

    _strip = new RelayStrip(content);
    column->addWidget(_strip);

    auto *settingsCard = new CryoPanel(nullptr, 8, false, content);
    _settings = new ListEntryButton(Glyph::gear, QStringLiteral("Defrost Settings"), settingsCard);
    _settings->setObjectName(QStringLiteral("defrostSettings"));
    connect(_settings, &QAbstractButton::clicked, this, &DefrostPage::openSettings);
    settingsCard->body()->addWidget(_settings);
    column->addWidget(settingsCard);
    column->addStretch(1);

    redrawWhileShown(_ctx.service, this, [this] { _refresh(); });
    // Fills the values and the relay rows at once, without waiting for the first redraw from the
    // service.
    _refresh();
}

// The model is read at the moment of the call, so the addresses fit the controller connected then
// and not the one present when the page was built.
void DefrostPage::openSettings() {
    const QString model = _ctx.service.dashboard().model;
    ParamGroup group;
    group.addrs = defrostAddrs(model);
    group.code = QStringLiteral("Defrost");
    group.icon = Glyph::snowflake;
    group.title = QStringLiteral("Defrost");
    openParamGroup(_ctx, group);
}

void DefrostPage::_refresh() {
    const DashboardData &d = _ctx.service.dashboard();
    const QString stage = defrostStageLabel(d);
    _stage->setValue(stage, defrostStageColour(stage));
    _coil->setValue(_ctx.service.fmtTemp(d.coilTemp));

    const QList<RelayState> relays = relaysFor(d.model, d.relayBits);
    // Rows are reused while the model and the relay count stay the same. The count check also
    // protects the loop below, which indexes _relayRows by the position in relays.
    if (d.model != _relayModel || _relayRows.size() != relays.size()) {
        _relayModel = d.model;
        qDeleteAll(_relayRows);
        _relayRows.clear();
        for (const RelayState &relay : relays) {
            // A tag "K1" with the label "Fan" reads "K1 Fan"; without a tag the label stands
            // alone, with no leading blank.
            const QString label =
                relay.def.tag.isEmpty() ? relay.def.label : relay.def.tag + QLatin1Char(' ') + relay.def.label;
            auto *row = new KvRow(label, QString(), std::nullopt, _relayCard);
            _relayCard->body()->addWidget(row);
            _relayRows.append(row);
        }
    }
    for (qsizetype i = 0; i < relays.size(); ++i) {
        const RelayState &relay = relays[i];
        const QColor on = relay.def.hot ? colors::warmAmber() : colors::okGreen();
        // The explicit optional is needed because a QColor and std::nullopt have no common type
        // for the conditional. Only a relay that is on passes a colour.
        _relayRows[i]->setValue(relay.on ? QStringLiteral("ON") : QStringLiteral("OFF"),
                                relay.on ? std::optional<QColor>(on) : std::nullopt);
    }
    _strip->setRelays(relays);
}

} // namespace keldra
