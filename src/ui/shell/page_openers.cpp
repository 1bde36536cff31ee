// Openers of the pages that several pages lead to, until their pages exist: each shows a
// stacked page that says so. The pages that replace them define the opener themselves and the
// stub here goes.
#include "shell/navigator.h"
#include "shell/stacked_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace keldra {

namespace {

void openPending(PageContext &ctx, const QString &title) {
    auto *page = new StackedPage(title);
    auto *column = new QVBoxLayout(page);
    column->addWidget(new QLabel(QStringLiteral("This page is not built yet."), page));
    column->addStretch(1);
    ctx.nav.push(page);
}

} // namespace

void openParamGroup(PageContext &ctx, const ParamGroup &group) { openPending(ctx, group.title); }

void openAllParams(PageContext &ctx) { openPending(ctx, QStringLiteral("All Parameters")); }

void openConfigurationSheet(PageContext &ctx) { openPending(ctx, QStringLiteral("Configuration")); }

} // namespace keldra
