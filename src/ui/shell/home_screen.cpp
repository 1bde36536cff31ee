/*
 * Arranges the window around one stack of pages: a sidebar and top bar when wide, a title bar and
 * bottom navigation when narrow. Changes from the bus service, the registry and the site monitor,
 * and the user's own navigation, set a few fields and then go through _redraw, which works out the
 * tabs, the page in front and the texts of the bars. The connection page covers stacked pages, and
 * these cover the tab's page. Tab pages are made on first use and kept, while stacked pages are
 * deleted when they are popped. Fields must therefore be set before _redraw is called, not after.
 */
#include "shell/home_screen.h"

#include "widgets/components.h"
#include "pages/connection/bus_scan_card.h"
#include "pages/connection/connection_page.h"
#include "pages/site/site_page.h"
#include "site/site_monitor.h"
#include "catalogue/controller_registry.h"
#include "bus/live_decoding.h"
#include "bus/modbus_service.h"
#include "shell/navigation.h"
#include "catalogue/scanner.h"
#include "shell/stacked_page.h"
#include "shell/tab_pages.h"
#include "shell/theme.h"
#include "widgets/icons.h"
#include "widgets/transient_message.h"
#include "history/history_recorder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QKeyEvent>

#include <functional>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace keldra {

// Selects which set of tab pages a model uses; tabPage keeps one page for each kind and family. A
// name that is neither a scanner nor the meter, an unknown one included, counts as a controller.
Family familyOf(const QString &model) {
    if (isScannerModel(model))
        return Family::scanner;
    if (model == meterModel)
        return Family::meter;
    return Family::controller;
}

// Home is first in each list, so index 0 is Home until _redraw puts Site in front. PageKind::set
// is one kind under three labels ("Set", "Channels", "Setup"), so code looking for a page should
// compare the kind, not the label. A model no branch names gets the full controller list with
// Defrost.
QList<Tab> tabsForModel(const QString &model) {
    const Tab home{Glyph::home, QStringLiteral("Home"), PageKind::home};
    const Tab alarms{Glyph::bell, QStringLiteral("Alarms"), PageKind::alarms};
    const Tab history{Glyph::history, QStringLiteral("History"), PageKind::history};
    const Tab settings{Glyph::gear, QStringLiteral("Settings"), PageKind::settings};
    if (model == u"TiQ 260" || model == u"VM 140")
        return {home, {Glyph::thermostat, QStringLiteral("Set"), PageKind::set}, alarms, history, settings};
    if (isScannerModel(model))
        return {home, {Glyph::tune, QStringLiteral("Channels"), PageKind::set}, alarms, history, settings};
    if (model == meterModel)
        return {home, {Glyph::tune, QStringLiteral("Setup"), PageKind::set}, history, settings};
    return {home, {Glyph::thermostat, QStringLiteral("Set"), PageKind::set},
            {Glyph::snowflake, QStringLiteral("Defrost"), PageKind::defrost}, alarms, history, settings};
}

// The tests run in order of priority and the first match wins. A controller that is defrosting
// with an active alarm therefore shows "Defrost", and "Alarm" appears once the defrost ends. A
// link that is up but has delivered no data yet still reads "Offline", because lastUpdate is
// empty.
ModeChip modeChip(const DashboardData &d, bool connected) {
    if (!connected || !d.lastUpdate)
        return {colors::grey(), QStringLiteral("Offline")};
    if (d.isScanner())
        return d.alarmActive ? ModeChip{colors::alarmRed(), QStringLiteral("Alarm")}
                             : ModeChip{colors::accent(), QStringLiteral("Scanning")};
    if (d.isMeter())
        return {colors::accent(), QStringLiteral("Metering")};
    const bool rcx1800t = d.model == u"RCX 1800T";
    // Tested ahead of defrost and alarm, so it hides both: a state word of 0x6 has this bit set
    // and gives "Quick Freeze" even when defrosting is true as well. An empty state word falls
    // through to the common tests.
    if (rcx1800t && d.stateWord && (*d.stateWord & 0x2) != 0)
        return {colors::accent(), QStringLiteral("Quick Freeze")};
    if (d.defrosting) {
        // This model can name its state more closely; when the word gives no name the plain
        // "Defrost" stands in.
        const QString text = rcx1800t ? rcx1800tStateName(d.stateWord).value_or(QStringLiteral("Defrost"))
                                      : QStringLiteral("Defrost");
        return {colors::warmAmber(), text};
    }
    if (d.alarmActive)
        return {colors::alarmRed(), QStringLiteral("Alarm")};
    if (d.cooling)
        return {colors::accent(), QStringLiteral("Cooling")};
    return {colors::blueGrey(), QStringLiteral("Idle")};
}

namespace {

// No icon is set here because its colour follows the link and the page shown; _redraw supplies it.
// With no text on the button, the accessible name is all a screen reader has.
QToolButton *usbButton(QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setToolTip(QStringLiteral("Connection"));
    button->setAccessibleName(QStringLiteral("Connection"));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Takes items from the front until takeAt returns null. Deleting the widget destroys it at once,
// so pointers to it kept elsewhere must be cleared too, as _rebuildNavigation does with its lists.
// An item without a widget gives null, which delete ignores.
void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// A null site is allowed: the site page is then not made, its signals are not connected and
// siteOffered stays false. The bars and the stack have to exist before the first _redraw at the
// end, because it writes to nearly all of them.
HomeScreen::HomeScreen(ModbusService &service, KnownBridges &bridges, BleCentral *ble, SiteMonitor *site,
                       QWidget *parent)
    : QWidget(parent), _service(service), _registry(service.registry()),
      _context{service, service.registry(), bridges, ble, *this, nullptr}, _site(site) {
    setObjectName(QStringLiteral("homeScreen"));
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    _sidebar = _buildSidebar();
    root->addWidget(_sidebar);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _topBar = _buildTopBar();
    _titleBar = _buildTitleBar();
    column->addWidget(_topBar);
    column->addWidget(_titleBar);

    _stack = new QStackedWidget(this);
    _connection = new ConnectionPage(service, bridges, ble, _stack);
    // The connection and site pages are added by hand and live as long as the stack. The other tab
    // pages join later through tabPage.
    _stack->addWidget(_connection);
    if (_site) {
        _connection->busScanCard()->setSite(_site);
        _sitePage = new SitePage(*_site, *this, _stack);
        _stack->addWidget(_sitePage);
        connect(_sitePage, &SitePage::homeRequested, this, &HomeScreen::_openHomeOf);
    }
    column->addWidget(_stack, 1);

    _bottomNav = new QWidget(this);
    _bottomNav->setObjectName(QStringLiteral("bottomNav"));
    _bottomNav->setFixedHeight(64);
    _bottomNav->setAutoFillBackground(true);
    QPalette navPalette = _bottomNav->palette();
    navPalette.setColor(QPalette::Window, colors::navBackground());
    _bottomNav->setPalette(navPalette);
    _bottomItems = new QHBoxLayout(_bottomNav);
    _bottomItems->setContentsMargins(4, 0, 4, 0);
    _bottomItems->setSpacing(0);
    column->addWidget(_bottomNav);
    root->addLayout(column, 1);

    _message = new TransientMessage(this);

    connect(&_service, &ModbusService::changed, this, &HomeScreen::_onService);
    connect(&_registry, &ControllerRegistry::changed, this, &HomeScreen::_redraw);
    if (_site)
        connect(_site, &SiteMonitor::changed, this, &HomeScreen::_onSite);
    // resizeEvent acts only when the width crosses the limit, so the starting arrangement has to
    // be applied once here, whichever side it is on.
    _wide = width() >= wideWidth;
    _applyArrangement();
    _redraw();
}

QWidget *HomeScreen::_buildSidebar() {
    auto *sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(216);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 22, 0, 16);
    column->setSpacing(2);
    auto *logoRow = new QHBoxLayout;
    logoRow->setContentsMargins(20, 0, 12, 18);
    logoRow->addWidget(new ZoViziruMark(30, sidebar));
    logoRow->addStretch(1);
    column->addLayout(logoRow);
    // The tab entries have a layout of their own, so that _rebuildNavigation can empty it without
    // touching the logo above or the Connection entry below.
    _sidebarItems = new QVBoxLayout;
    _sidebarItems->setContentsMargins(0, 0, 0, 0);
    _sidebarItems->setSpacing(2);
    column->addLayout(_sidebarItems);
    _sideConnection = new SidebarItem(Glyph::usb, QStringLiteral("Connection"), sidebar);
    _sideConnection->setObjectName(QStringLiteral("sidebarConnection"));
    // This entry opens the connection page and does not toggle it; choosing a tab leaves it. The
    // buttons in the two bars do toggle.
    connect(_sideConnection, &QAbstractButton::clicked, this, [this] { setConnectionPageShown(true); });
    column->addWidget(_sideConnection);
    column->addStretch(1);
    return sidebar;
}

// The labels and pills start empty and get their content from _redraw, so a new item here needs a
// line there as well.
QWidget *HomeScreen::_buildTopBar() {
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("topBar"));
    bar->setFixedHeight(68);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(28, 12, 20, 12);
    row->setSpacing(12);
    _topTitle = makeLabel(QString(), uiFont(19, QFont::DemiBold), colors::text(), bar);
    _topTitle->setObjectName(QStringLiteral("topTitle"));
    _topSlave = makeLabel(QString(), monoFont(12), colors::muted(), bar);
    _topSlave->setObjectName(QStringLiteral("topSlave"));
    _topSlave->setTextFormat(Qt::PlainText); // carries the site's label, typed text
    _topSite = makeLabel(QString(), uiFont(12, QFont::DemiBold), colors::muted(), bar);
    _topSite->setObjectName(QStringLiteral("topSiteAlarms"));
    _topChip = new Pill(bar);
    _topChip->setObjectName(QStringLiteral("topChip"));
    _topChip->setAccessibleDescription(QStringLiteral("What the device is doing"));
    _linkPill = new Pill(bar);
    _linkPill->setObjectName(QStringLiteral("linkPill"));
    _linkPill->setAccessibleDescription(QStringLiteral("Link state"));
    _topUsb = usbButton(bar);
    _topUsb->setObjectName(QStringLiteral("topUsb"));
    connect(_topUsb, &QToolButton::clicked, this, [this] { setConnectionPageShown(!_connectionShown); });
    row->addWidget(_topTitle);
    row->addSpacing(4);
    row->addWidget(_topSlave);
    row->addSpacing(8);
    row->addWidget(_topSite);
    row->addStretch(1);
    row->addWidget(_topChip);
    row->addWidget(_linkPill);
    row->addWidget(_topUsb);
    return bar;
}

QWidget *HomeScreen::_buildTitleBar() {
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(10);
    _titleIcon = new QLabel(bar);
    _titleText = makeLabel(QString(), uiFont(18, QFont::DemiBold), colors::text(), bar);
    _titleText->setObjectName(QStringLiteral("narrowTitle"));
    _titleSub = makeLabel(QString(), uiFont(11), colors::muted(), bar);
    _titleSub->setObjectName(QStringLiteral("narrowSubtitle"));
    _titleSub->setTextFormat(Qt::PlainText);
    // Site labels can be long. With its width ignored, the line is cut at the end and does not
    // force the window to a larger minimum width.
    _titleSub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _titleSub->hide();
    auto *titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(0);
    titles->addWidget(_titleText);
    titles->addWidget(_titleSub);
    _titleChip = new Pill(bar);
    _titleChip->setObjectName(QStringLiteral("narrowChip"));
    _titleChip->setAccessibleDescription(QStringLiteral("What the device is doing"));
    _titleChip->setTextFont(uiFont(13, QFont::Bold));
    _titleUsb = usbButton(bar);
    _titleUsb->setObjectName(QStringLiteral("narrowUsb"));
    connect(_titleUsb, &QToolButton::clicked, this, [this] { setConnectionPageShown(!_connectionShown); });
    row->addWidget(_titleIcon);
    row->addLayout(titles, 1);
    row->addWidget(_titleChip);
    row->addWidget(_titleUsb);
    return bar;
}

// _selectedTab may point past the end after a change of model, and is clamped on reading while the
// stored value stays. With 5 selected and the meter's four tabs, this gives 3. Code that indexes
// _tabs should use this value, not the field.
int HomeScreen::effectiveTab() const {
    return _tabs.isEmpty() ? 0 : qBound(0, _selectedTab, static_cast<int>(_tabs.size()) - 1);
}

QWidget *HomeScreen::currentPage() const {
    return _stack->currentWidget();
}

// The index counts in _tabs as it is now, Site included. Stacked pages are dropped before the
// redraw because they would otherwise stay in front of the chosen tab.
void HomeScreen::selectTab(int index) {
    _selectedTab = index;
    _connectionShown = false;
    popAll();
    _redraw();
}

// Stacked pages are kept underneath, so hiding the connection page again brings back the one that
// was open.
void HomeScreen::setConnectionPageShown(bool shown) {
    _connectionShown = shown;
    _redraw();
}

// A site of one slave gets no Site tab. This also decides whether the bars show the alarm count,
// so both come and go together.
bool HomeScreen::siteOffered() const {
    // Kept while the page switches to another slave: its tile shows how that goes.
    const bool switching = _sitePage && _sitePage->switching();
    return _site && (_service.state() == LinkState::connected || switching) && _site->slaves().size() > 1;
}

// The site signals for many reasons, so a load error is said when its text changes and not at each
// signal. Once the error clears, the remembered text clears too, and the same error coming back
// later is said again.
void HomeScreen::_onSite() {
    const QString &error = _site->loadError();
    if (!error.isEmpty() && error != _saidLoadError)
        showMessage(error, colors::warmAmber());
    _saidLoadError = error;
    _redraw();
}

// Ignored unless the link is up and on that very slave, so a request that no longer fits the
// device shown does not move the user.
void HomeScreen::_openHomeOf(int slave) {
    if (_service.state() != LinkState::connected || _service.slaveId() != slave)
        return;
    // Brings _tabs in line with the present model before the search. Home is looked up by kind
    // because its index varies: 1 with Site in front, 0 without.
    _redraw();
    for (int i = 0; i < _tabs.size(); ++i) {
        if (_tabs[i].page == PageKind::home) {
            selectTab(i);
            return;
        }
    }
}

// "Slave 3 · Cold room 2" when the site labels the device shown, else its line settings.
QString HomeScreen::_slaveLine() const {
    const int slave = _service.slaveId();
    // The label is filled in by the last arg call, so a "%1" typed into it is shown as it is and
    // not replaced.
    if (_site) {
        if (const auto s = _site->slave(slave); s && !s->label.isEmpty())
            return QStringLiteral("Slave %1 · %2").arg(slave).arg(s->label);
    }
    return QStringLiteral("Slave %1 · %2 8N1").arg(slave).arg(_service.baud());
}

// "2 of 8 in alarm" while the site of several slaves is connected, else empty.
QString HomeScreen::_siteAlarmLine() const {
    if (!siteOffered())
        return {};
    return QStringLiteral("%1 of %2 in alarm").arg(_site->alarmCount()).arg(_site->slaves().size());
}

// The service signals for more than link changes, so the previous state in _wasConnected is used
// to find the moment of connecting or losing the link. An ordinary update passes both tests and
// just redraws.
void HomeScreen::_onService() {
    const bool connectedNow = _service.state() == LinkState::connected;
    if (connectedNow && !_wasConnected) {
        _connectionShown = false;
        _selectedTab = 0;
        // Tells the coming _redraw that tab 0 is meant literally. Without it, a Site tab appearing
        // at the same time would count as a mere insertion and move the selection on to Home.
        _freshConnection = true;
        popAll();
    }
    // A disconnect the user asked for leaves no fault behind: the current page stays.
    if (!connectedNow && _wasConnected && _service.faultTransport())
        _connectionShown = true;
    _wasConnected = connectedNow;
    _redraw();
}

// Models of one family share their pages, so changing between two controllers reuses the same
// widgets, while a change to a scanner makes its own set. The site page is the same for all
// families and stays outside this cache. The result can be null when createTabPage has no page for
// the pair; nothing is stored then, and the next call tries again.
QWidget *HomeScreen::tabPage(PageKind kind) {
    if (kind == PageKind::site)
        return _sitePage;
    const Family family = familyOf(_service.dashboard().model);
    for (const auto &[k, f, page] : _pages)
        if (k == kind && f == family)
            return page;
    QWidget *page = createTabPage(kind, family, _context, _stack);
    if (!page)
        return nullptr;
    _stack->addWidget(page);
    _pages.append({kind, family, page});
    return page;
}

// --- Pages stacked over the tab's page ---------------------------------------------------------

namespace {

// The frame of a stacked page: header and page. Escape or Alt+Left anywhere inside goes back
// (key presses that the focused widget leaves alone come up to here).
class StackedFrame : public QWidget {
public:
    StackedFrame(std::function<void()> back, QWidget *parent) : QWidget(parent), _back(std::move(back)) {}

protected:
    void keyPressEvent(QKeyEvent *event) override {
        // Alt+Left is tested by itself next to the standard Back shortcut, since the keys bound to
        // that one differ between platforms.
        if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Back) ||
            (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
            event->accept();
            // The callback is pop(), which removes this very frame but leaves its deletion to the
            // event loop, so the object still exists when the call returns.
            _back();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> _back;
};

} // namespace

// The page and its header actions are given new parents inside the frame, which then owns them:
// deleting the frame deletes them all. A page must not be kept or shown again by its maker after
// it was popped.
QWidget *HomeScreen::_frameFor(StackedPage *page) {
    auto *frame = new StackedFrame([this] { pop(); }, _stack);
    frame->setObjectName(QStringLiteral("stackedFrame"));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(frame);
    header->setObjectName(QStringLiteral("stackedHeader"));
    header->setFixedHeight(56);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 6, 12, 6);
    row->setSpacing(8);
    auto *back = new QToolButton(header);
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(glyphIcon(Glyph::back, colors::text(), 22));
    back->setIconSize(QSize(22, 22));
    back->setFixedSize(40, 40);
    back->setToolTip(QStringLiteral("Back"));
    back->setAccessibleName(QStringLiteral("Back"));
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QToolButton::clicked, this, &HomeScreen::pop);
    auto *title = makeLabel(page->title(), uiFont(18, QFont::DemiBold), colors::text(), header);
    title->setObjectName(QStringLiteral("stackedTitle"));
    // The header follows a title that changes while the page is open; the connection ends by
    // itself when the frame goes.
    connect(page, &StackedPage::titleChanged, title, &QLabel::setText);
    row->addWidget(back);
    row->addWidget(title, 1);
    for (QWidget *action : page->headerActions()) {
        action->setParent(header);
        row->addWidget(action);
    }
    column->addWidget(header);
    page->setParent(frame);
    column->addWidget(page, 1);

    return frame;
}

// The entry is recorded before _redraw, which is what brings the frame to the front. Focus comes
// after that, once the page is the one shown.
void HomeScreen::push(StackedPage *page) {
    QWidget *frame = _frameFor(page);
    _stack->addWidget(frame);
    _stacked.append({page, frame});
    _connectionShown = false;
    _redraw();
    // The first field or button of the new page takes the keyboard.
    page->setFocus(Qt::OtherFocusReason);
    // The chain runs through the whole window, so the next widget may lie outside a page that has
    // no children of its own. The ancestor test then leaves the focus on the page, where the back
    // keys still reach the frame.
    if (QWidget *first = page->nextInFocusChain(); first && page->isAncestorOf(first))
        first->setFocus(Qt::TabFocusReason);
}

// Does nothing with no page open, so a second back action is harmless. The entry leaves the list
// before _redraw, which then shows the page below or the tab.
void HomeScreen::pop() {
    if (_stacked.isEmpty())
        return;
    const StackedEntry entry = _stacked.takeLast();
    _stack->removeWidget(entry.frame);
    // Later: the page may be the sender of the back action that runs now.
    entry.frame->hide();
    entry.frame->deleteLater();
    _redraw();
}

// Does not redraw, unlike pop: _redraw itself calls this when the model changes, and would
// otherwise call itself again. Other callers must redraw afterwards.
void HomeScreen::popAll() {
    while (!_stacked.isEmpty()) {
        const StackedEntry entry = _stacked.takeLast();
        _stack->removeWidget(entry.frame);
        entry.frame->hide();
        entry.frame->deleteLater();
    }
}

StackedPage *HomeScreen::topPage() const { return _stacked.isEmpty() ? nullptr : _stacked.last().page; }

void HomeScreen::showMessage(const QString &text, const QColor &colour) { _message->showText(text, colour); }

// A null recorder is stored and nothing more is set up.
void HomeScreen::setHistory(HistoryRecorder *recorder) {
    _context.history = recorder;
    if (!recorder)
        return;
    // Said once, when recording first stops (the Settings page keeps saying it).
    const auto say = [this, recorder] {
        if (_historySaid || recorder->status().state == HistoryStatus::State::recording)
            return;
        _historySaid = true;
        showMessage(recorder->status().message, colors::warmAmber());
    };
    connect(recorder, &HistoryRecorder::statusChanged, this, say);
    // Called once directly, because recording may already have stopped before the signal was
    // connected.
    say();
}

QString HomeScreen::transientMessage() const { return _message->current(); }

// Both navigations are built whichever is visible, and their lists stay in step with _tabs, so one
// index serves all three. The click handlers hold that index, which is why a change to _tabs must
// be followed by a rebuild.
void HomeScreen::_rebuildNavigation() {
    clearLayout(_sidebarItems);
    _sideTabItems.clear();
    clearLayout(_bottomItems);
    _bottomTabItems.clear();
    for (int i = 0; i < _tabs.size(); ++i) {
        auto *side = new SidebarItem(_tabs[i].icon, _tabs[i].label, _sidebar);
        side->setObjectName(QStringLiteral("sidebarTab"));
        connect(side, &QAbstractButton::clicked, this, [this, i] { selectTab(i); });
        _sidebarItems->addWidget(side);
        _sideTabItems.append(side);
        auto *bottom = new BottomNavItem(_tabs[i].icon, _tabs[i].label, _bottomNav);
        bottom->setObjectName(QStringLiteral("bottomTab"));
        connect(bottom, &QAbstractButton::clicked, this, [this, i] { selectTab(i); });
        _bottomItems->addWidget(bottom, 1);
        _bottomTabItems.append(bottom);
    }
}

// Brings everything shown in line with the present state and can be called at any time. The order
// matters: the tab list is settled first, then the selection, then stacked pages of another model
// are dropped, and only then is the page in front chosen.
void HomeScreen::_redraw() {
    const DashboardData &d = _service.dashboard();
    const bool connected = _service.state() == LinkState::connected;

    QList<Tab> tabs = tabsForModel(d.model);
    const Tab siteTab{Glyph::list, QStringLiteral("Site"), PageKind::site};
    if (siteOffered())
        tabs.prepend(siteTab);
    if (tabs != _tabs) {
        // The Site entry coming or going keeps the page chosen; a new connection starts at the top.
        QList<Tab> before = _tabs, after = tabs;
        before.removeAll(siteTab);
        after.removeAll(siteTab);
        // Compared without Site, the lists are equal when that entry is the sole difference. With
        // Alarms chosen at 3 in a controller's list, Site appearing moves the selection to 4 and
        // its leaving moves it back to 3, so Alarms stays. If Site was the page shown and goes,
        // the index is left at 0, which is now Home.
        const bool siteOnly = !_freshConnection && !_tabs.isEmpty() && before == after;
        const bool onSite = !_tabs.isEmpty() && _tabs[effectiveTab()].page == PageKind::site;
        if (siteOnly && !onSite)
            _selectedTab += tabs.size() > _tabs.size() ? 1 : -1;
        _tabs = tabs;
        // Inside the test for a changed list, so routine updates keep the navigation buttons along
        // with their hover and focus.
        _rebuildNavigation();
    }
    _freshConnection = false;
    const int current = effectiveTab();
    for (int i = 0; i < _sideTabItems.size(); ++i) {
        // The sidebar has a Connection entry to mark instead, so its tabs lose the mark while that
        // page is shown. The bottom bar has none and keeps marking the tab lying underneath.
        _sideTabItems[i]->setSelected(!_connectionShown && i == current);
        _bottomTabItems[i]->setSelected(i == current);
    }
    _sideConnection->setSelected(_connectionShown);

    // Stacked pages belong to the model they were opened for.
    if (d.model != _shownModel) {
        _shownModel = d.model;
        popAll();
    }
    // The first match wins. When tabPage returns null none of the branches changes the stack, and
    // the page already in front stays.
    if (_connectionShown) {
        _stack->setCurrentWidget(_connection);
    } else if (!_stacked.isEmpty()) {
        _stack->setCurrentWidget(_stacked.last().frame);
    } else if (QWidget *page = tabPage(_tabs[current].page)) {
        _stack->setCurrentWidget(page);
    }

    // Wide top bar.
    const ModeChip chip = modeChip(d, connected);
    _topTitle->setText(connected ? _registry.displayName(d.model) : QStringLiteral("Not connected"));
    _topSlave->setVisible(connected);
    _topSlave->setText(_slaveLine());
    const QString siteLine = _siteAlarmLine();
    _topSite->setText(siteLine);
    _topSite->setVisible(!siteLine.isEmpty());
    setLabelColour(_topSite, _site && _site->alarmCount() > 0 ? colors::alarmRed() : colors::muted());
    _topChip->setVisible(connected);
    _topChip->set(chip.text.toUpper(), chip.colour, withOpacity(chip.colour, 0.08), withOpacity(chip.colour, 0.35));
    const bool linkUp = _service.state() == LinkState::connected;
    const QColor linkColour = linkUp ? colors::okGreen() : colors::alarmRed();
    _linkPill->set(linkUp ? QStringLiteral("CONNECTED") : QStringLiteral("OFFLINE"), linkColour,
                   withOpacity(linkColour, 0.08), withOpacity(linkColour, 0.35));
    _topUsb->setIcon(glyphIcon(Glyph::usb, _connectionShown ? colors::accent() : colors::muted(), 22));

    // Narrow title bar: only while it shows (a change of arrangement redraws), so that a wide
    // window never draws its glyphs.
    if (_wide)
        return;
    const Glyph titleGlyph = d.isMeter() ? Glyph::meter : d.isScanner() ? Glyph::sensor : Glyph::snowflake;
    _titleIcon->setPixmap(glyphPixmap(titleGlyph, colors::accent(), 20));
    _titleText->setText(connected ? d.model : QStringLiteral("Keldra"));
    // With a site, which slave this is and how the others are doing.
    // The alarm count first: a narrow bar cuts the end.
    const QString sub = siteLine.isEmpty() ? QString() : siteLine + QStringLiteral(" · ") + _slaveLine();
    _titleSub->setText(sub);
    _titleSub->setVisible(!sub.isEmpty());
    _titleChip->set(chip.text, Qt::white, withOpacity(chip.colour, 0.9), QColor());
    // A lost link outranks the mark for the page being open, so the button stays red on the
    // connection page until the device is connected.
    const QColor usbColour = !connected ? colors::alarmRed() : _connectionShown ? colors::accent() : colors::grey();
    _titleUsb->setIcon(glyphIcon(Glyph::usb, usbColour, 22));
}

// Sets visibility and no texts. The narrow bar is filled only while it shows, so a switch to
// narrow needs a _redraw after this or the bar would show old content.
void HomeScreen::_applyArrangement() {
    _sidebar->setVisible(_wide);
    _topBar->setVisible(_wide);
    _titleBar->setVisible(!_wide);
    _bottomNav->setVisible(!_wide);
    if (_sitePage)
        _sitePage->setNarrow(!_wide);
}

void HomeScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The width comes from the event, and work is done only when it crosses wideWidth; resizing
    // within one arrangement is left to the layouts.
    const bool wide = event->size().width() >= wideWidth;
    if (wide != _wide) {
        _wide = wide;
        _applyArrangement();
        _redraw();
    }
}

// The lines fall on the last pixel inside the sidebar and the bars, and child widgets are drawn
// over this one. Giving one of those a filled background would therefore hide its line.
void HomeScreen::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), colors::background());
    // Hairlines that separate the sidebar and the bars from the page.
    painter.setPen(colors::line());
    if (_wide) {
        painter.drawLine(_sidebar->geometry().topRight(), _sidebar->geometry().bottomRight());
        painter.drawLine(_topBar->geometry().bottomLeft(), _topBar->geometry().bottomRight());
    } else {
        painter.drawLine(_titleBar->geometry().bottomLeft(), _titleBar->geometry().bottomRight());
    }
}

} // namespace keldra
