#include "widgets/page_scroll_area.h"

#include <QFrame>
#include <QLayout>
#include <QScrollBar>
#include <QStyle>

namespace keldra {

namespace {

// A layout that keeps its widget at least at its own minimum size resizes the widget before it
// places the children, instead of fitting them into the old size.
void growFirst(QWidget *widget) {
    if (widget && widget->layout())
        widget->layout()->setSizeConstraint(QLayout::SetMinimumSize);
}

} // namespace

PageScrollArea::PageScrollArea(QWidget *parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // The bar's place is kept while there is nothing to scroll (the bar is then disabled and its
    // handle not drawn): a page that comes to need it is not narrowed, so nothing moves sideways
    // and only what grew is painted.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QScrollBar *bar = verticalScrollBar();
    bar->setEnabled(false);
    // The bar took its look while the scroll area was still being made (not yet a page scroll
    // area): it takes it again, now that the theme's rule for a page's bar applies to it.
    bar->style()->unpolish(bar);
    bar->style()->polish(bar);
    connect(bar, &QScrollBar::rangeChanged, bar, [bar](int min, int max) { bar->setEnabled(max > min); });
}

void PageScrollArea::setBody(QWidget *body, QWidget *column) {
    growFirst(body);
    if (column != body)
        growFirst(column);
    setWidget(body);
    // The body only holds the cards: when it grows, only the new strip needs painting.
    body->setAttribute(Qt::WA_StaticContents);
}

} // namespace keldra
