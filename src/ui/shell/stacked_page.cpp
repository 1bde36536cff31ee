/*
 * Holds a page's title and header widgets; a changed title updates the accessible name before
 * titleChanged is emitted, and an equal one does nothing.
 */
#include "shell/stacked_page.h"

namespace keldra {

StackedPage::StackedPage(const QString &title, QWidget *parent) : QWidget(parent), _title(title) {
    setAccessibleName(title);
}

void StackedPage::setTitle(const QString &title) {
    if (title == _title)
        return;
    _title = title;
    setAccessibleName(title);
    Q_EMIT titleChanged(title);
}

void StackedPage::addHeaderAction(QWidget *action) { _actions.append(action); }

} // namespace keldra
