// Which page a tab shows for which family. Pages not built yet show their title only.
#include "shell/tab_pages.h"

#include "pages/tab_page.h"

namespace keldra {

namespace {

QWidget *placeholder(const QString &title, QWidget *parent) { return new TabPage(title, parent); }

} // namespace

QWidget *createTabPage(PageKind kind, Family family, PageContext &ctx, QWidget *parent) {
    Q_UNUSED(ctx);
    switch (kind) {
    case PageKind::home:
        switch (family) {
        case Family::controller: return placeholder(QStringLiteral("Home"), parent);
        case Family::scanner: return placeholder(QStringLiteral("Home"), parent);
        case Family::meter: return placeholder(QStringLiteral("Home"), parent);
        }
        break;
    case PageKind::set:
        switch (family) {
        case Family::controller: return placeholder(QStringLiteral("Set"), parent);
        case Family::scanner: return placeholder(QStringLiteral("Channels"), parent);
        case Family::meter: return placeholder(QStringLiteral("Setup"), parent);
        }
        break;
    case PageKind::defrost:
        return family == Family::controller ? placeholder(QStringLiteral("Defrost"), parent) : nullptr;
    case PageKind::alarms:
        switch (family) {
        case Family::controller: return placeholder(QStringLiteral("Alarms"), parent);
        case Family::scanner: return placeholder(QStringLiteral("Alarms"), parent);
        case Family::meter: return nullptr;
        }
        break;
    case PageKind::settings: return placeholder(QStringLiteral("Settings"), parent);
    }
    return nullptr;
}

} // namespace keldra
