// Which page a tab shows for which family. Pages not built yet show their title only.
#include "shell/tab_pages.h"

#include "shell/tab_page.h"
#include "pages/controller/controller_alarms_page.h"
#include "pages/controller/controller_home_page.h"
#include "pages/controller/controller_set_page.h"
#include "pages/controller/defrost_page.h"
#include "pages/history/history_page.h"
#include "pages/settings/settings_page.h"
#include "pages/meter/meter_home_page.h"
#include "pages/meter/meter_set_page.h"
#include "pages/scanner/scanner_alarms_page.h"
#include "pages/scanner/scanner_home_page.h"
#include "pages/scanner/scanner_set_page.h"

namespace keldra {

namespace {

[[maybe_unused]] QWidget *placeholder(const QString &title, QWidget *parent) { return new TabPage(title, parent); }

} // namespace

// Each call builds another page, owned by the parent; nothing is cached here, so a caller that
// wants to keep a page's state must hold on to the result and check it for nullptr.
QWidget *createTabPage(PageKind kind, Family family, PageContext &ctx, QWidget *parent) {
    Q_UNUSED(ctx);
    switch (kind) {
    case PageKind::site: return nullptr; // the shell's own page, the same for every family
    case PageKind::home:
        // Each family returns from the inner switch. With no default label, the compiler can warn
        // here when a family is added without a page.
        switch (family) {
        case Family::controller: return new ControllerHomePage(ctx, parent);
        case Family::scanner: return new ScannerHomePage(ctx.service, parent);
        case Family::meter: return new MeterHomePage(ctx.service, parent);
        }
        break;
    case PageKind::set:
        switch (family) {
        case Family::controller: return new ControllerSetPage(ctx, parent);
        case Family::scanner: return new ScannerSetPage(ctx, parent);
        case Family::meter: return new MeterSetPage(ctx, parent);
        }
        break;
    case PageKind::defrost:
        // Defrost exists for controllers alone; a scanner or a meter gets nullptr.
        return family == Family::controller ? new DefrostPage(ctx, parent) : nullptr;
    case PageKind::alarms:
        switch (family) {
        case Family::controller: return new ControllerAlarmsPage(ctx, parent);
        case Family::scanner: return new ScannerAlarmsPage(ctx.service, parent);
        case Family::meter: return nullptr;
        }
        break;
    // One class serves every family, so the family is passed along, unlike the settings page
    // below.
    case PageKind::history: return new HistoryPage(ctx, family, parent);
    case PageKind::settings: return new SettingsPage(ctx, parent);
    }
    // Reached only with a kind or family outside the enumerators, since each listed combination
    // has returned by now.
    return nullptr;
}

} // namespace keldra
