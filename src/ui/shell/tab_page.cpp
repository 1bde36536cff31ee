/*
 * A page holding just a heading: the label is a child of the page and stores the title itself, so
 * setTitle needs no other state.
 */
#include "shell/tab_page.h"

#include "widgets/components.h"
#include "shell/theme.h"

#include <QVBoxLayout>

namespace keldra {

TabPage::TabPage(const QString &title, QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    _title = makeLabel(title, uiFont(22, QFont::DemiBold), colors::text(), this);
    _title->setObjectName(QStringLiteral("pageTitle"));
    column->addWidget(_title);
    // Takes up the spare height, keeping the title at the top.
    column->addStretch(1);
}

void TabPage::setTitle(const QString &title) {
    _title->setText(title);
}

} // namespace keldra
