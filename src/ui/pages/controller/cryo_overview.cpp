/*
 * Builds the page once, in the constructor, and keeps no data of its own. Each of the four content
 * widgets gets the service by reference and looks after its own updates, so this class only
 * decides who stands where. The accessors in the header hand out those same widgets, which belong
 * to the page through Qt's parent chain.
 */
#include "pages/controller/cryo_overview.h"

#include "pages/controller/cryo_alarm_list.h"
#include "pages/controller/cryo_hero.h"
#include "pages/controller/cryo_param_table.h"
#include "pages/controller/cryo_relay_grid.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/page_scroll_area.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace keldra {

CryoOverview::CryoOverview(ModbusService &service, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cryoOverview"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new PageScrollArea(this);
    outer->addWidget(scroll);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(28, 24, 28, 28);
    column->setSpacing(18);

    auto *row = new QHBoxLayout;
    row->setSpacing(18);
    _hero = new CryoHero(service, content);
    row->addWidget(_hero, 16);
    auto *side = new CryoPanel(nullptr, 18, false, content);
    side->setObjectName(QStringLiteral("cryoSidePanel"));
    side->body()->setSpacing(18);
    _relays = new CryoRelayGrid(service, side);
    side->body()->addWidget(_relays);
    auto *divider = new QFrame(side);
    divider->setFrameShape(QFrame::NoFrame);
    divider->setFixedHeight(1);
    // With no frame shape, the filled background is all that shows, so this flag and the Window
    // colour below make the line.
    divider->setAutoFillBackground(true);
    QPalette p = divider->palette();
    p.setColor(QPalette::Window, colors::line());
    divider->setPalette(p);
    side->body()->addWidget(divider);
    _alarms = new CryoAlarmList(service, side);
    side->body()->addWidget(_alarms);
    // Spare height collects under the alarms when the hero is the taller panel.
    side->body()->addStretch(1);
    // The two panels share the width 16 : 10 whatever their contents ask for.
    _hero->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Example: a row of 1318 leaves 1300 after the spacing of 18, shared as 800 and 500.
    side->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(side, 10);
    column->addLayout(row);

    _params = new CryoParamTable(service, content);
    column->addWidget(_params);
    column->addStretch(1);
    scroll->setBody(content);
}

} // namespace keldra
