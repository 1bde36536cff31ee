#pragma once
// The main screen: the tabs of the connected model family, the connection page that covers
// them, the mode chip and the link state. Wide windows get a sidebar and a top bar, narrow
// ones a title bar and a bottom navigation.

#include "bus/dashboard_data.h"
#include "shell/navigator.h"
#include "widgets/icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <tuple>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace keldra {

class BleCentral;
class BottomNavItem;
class ConnectionPage;
class ControllerRegistry;
class KnownBridges;
class ModbusService;
class Pill;
class SidebarItem;
class SiteMonitor;
class SitePage;
class StackedPage;
class TransientMessage;

// Site is the shell's own entry above a family's tabs, shown while a site of several slaves is connected.
enum class PageKind { site, home, set, defrost, alarms, history, settings };

struct Tab {
    Glyph icon;
    QString label;
    PageKind page;
    bool operator==(const Tab &) const = default;
};

QList<Tab> tabsForModel(const QString &model);

struct ModeChip {
    QColor colour;
    QString text;
    bool operator==(const ModeChip &) const = default;
};

ModeChip modeChip(const DashboardData &dashboard, bool connected);

class HomeScreen : public QWidget, public Navigator {
    Q_OBJECT
public:
    static constexpr int wideWidth = 900;

    // `site` (may be null: no Site page) outlives the screen, like the service.
    HomeScreen(ModbusService &service, KnownBridges &bridges, BleCentral *ble, SiteMonitor *site = nullptr,
               QWidget *parent = nullptr);

    int selectedTab() const { return _selectedTab; }
    bool connectionPageShown() const { return _connectionShown; }
    // The selected tab clamped to the current tab list.
    int effectiveTab() const;
    QList<Tab> tabs() const { return _tabs; }
    bool isWide() const { return _wide; }
    ConnectionPage *connectionPage() const { return _connection; }
    // The Site page (made with the screen when a site monitor is given), or nullptr.
    SitePage *sitePage() const { return _sitePage; }
    // Whether the navigation offers the Site page: connected, and the site has several slaves.
    bool siteOffered() const;
    // The page on screen.
    QWidget *currentPage() const;

    // What tapping a navigation entry does.
    void selectTab(int index);
    void setConnectionPageShown(bool shown);

    // The page a tab shows for the current model family (created on first use), or nullptr.
    QWidget *tabPage(PageKind kind);
    PageContext &pageContext() { return _context; }

    // Navigator: pages stacked over the tab's page.
    void push(StackedPage *page) override;
    void pop() override;
    void popAll() override;
    int stackDepth() const override { return int(_stacked.size()); }
    StackedPage *topPage() const override;
    void showMessage(const QString &text, const QColor &colour) override;
    QWidget *dialogParent() override { return window(); }
    // The transient message on screen, empty when none.
    QString transientMessage() const;
    // Where the window's polling is recorded: handed to the pages; a status other than recording
    // is shown once as a message. Set before the pages are first shown.
    void setHistory(HistoryRecorder *recorder);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _onService();
    void _openHomeOf(int slave);
    void _onSite();
    QString _slaveLine() const;
    QString _siteAlarmLine() const;
    void _redraw();
    void _rebuildNavigation();
    void _applyArrangement();
    QWidget *_buildSidebar();
    QWidget *_buildTopBar();
    QWidget *_buildTitleBar();
    struct StackedEntry {
        StackedPage *page = nullptr;
        QWidget *frame = nullptr;
    };
    QWidget *_frameFor(StackedPage *page);

    ModbusService &_service;
    ControllerRegistry &_registry;
    PageContext _context;
    SiteMonitor *_site = nullptr;
    SitePage *_sitePage = nullptr;
    bool _freshConnection = false; // the next tab list starts at its first entry
    QString _saidLoadError;        // a damaged site file is said once, not on every notification
    QString _shownModel;

    int _selectedTab = 0;
    bool _connectionShown = true;
    bool _wasConnected = false;
    bool _historySaid = false;
    bool _wide = true;
    QList<Tab> _tabs;

    QWidget *_sidebar = nullptr;
    QVBoxLayout *_sidebarItems = nullptr;
    QList<SidebarItem *> _sideTabItems;
    SidebarItem *_sideConnection = nullptr;

    QWidget *_topBar = nullptr;
    QLabel *_topTitle = nullptr;
    QLabel *_topSlave = nullptr;
    QLabel *_topSite = nullptr;
    Pill *_topChip = nullptr;
    Pill *_linkPill = nullptr;
    QToolButton *_topUsb = nullptr;

    QWidget *_titleBar = nullptr;
    QLabel *_titleIcon = nullptr;
    QLabel *_titleText = nullptr;
    QLabel *_titleSub = nullptr;
    Pill *_titleChip = nullptr;
    QToolButton *_titleUsb = nullptr;

    QWidget *_bottomNav = nullptr;
    QHBoxLayout *_bottomItems = nullptr;
    QList<BottomNavItem *> _bottomTabItems;

    QStackedWidget *_stack = nullptr;
    ConnectionPage *_connection = nullptr;
    // Tab pages by kind and family; created on first use and kept (they update in place).
    QList<std::tuple<PageKind, Family, QWidget *>> _pages;
    QList<StackedEntry> _stacked;
    TransientMessage *_message = nullptr;
};

} // namespace keldra
