// The page scroll area keeps its bar's place: with nothing to scroll the bar is disabled and not
// drawn, the page keeps its width when it comes to need the bar, and the bar is drawn then.
#include "coro_test.h"
#include "widgets/page_scroll_area.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace keldra;

namespace {

// The distinct colours in the scroll bar's strip of the area's picture.
QSet<QRgb> barColours(QScrollArea &area) {
    const QImage picture = area.grab().toImage();
    const QRect strip = area.verticalScrollBar()->geometry().translated(
        area.verticalScrollBar()->parentWidget()->mapTo(&area, QPoint(0, 0)));
    QSet<QRgb> colours;
    for (int y = strip.top(); y <= strip.bottom(); y += 4)
        for (int x = strip.left(); x <= strip.right(); ++x)
            colours.insert(picture.pixel(x, y));
    return colours;
}

TEST(PageScrollArea, theBarKeepsItsPlaceAndShowsOnlyWhenThereIsSomethingToScroll) {
    QWidget page;
    auto *outer = new QVBoxLayout(&page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *area = new PageScrollArea(&page);
    outer->addWidget(area);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    auto *card = new QWidget(body);
    card->setMinimumHeight(100);
    column->addWidget(card);
    auto *more = new QWidget(body);
    more->setMinimumHeight(900);
    more->hide();
    column->addWidget(more);
    area->setBody(body);
    page.resize(400, 500);
    page.show();
    QApplication::processEvents();

    const int width = area->viewport()->width();
    EXPECT_LT(width, area->width()) << "the bar's place is kept";
    EXPECT_FALSE(area->verticalScrollBar()->isEnabled());
    EXPECT_EQ(barColours(*area).size(), 1) << "a bar with nothing to scroll is not drawn";

    more->show(); // the body now needs more than the view
    QApplication::processEvents();
    EXPECT_EQ(area->viewport()->width(), width) << "the page is not narrowed";
    EXPECT_TRUE(area->verticalScrollBar()->isEnabled());
    EXPECT_GE(body->height(), 1000);
    EXPECT_GT(barColours(*area).size(), 1) << "the handle is drawn";

    more->hide();
    keldra::test::spinFor(std::chrono::milliseconds(20)); // a body shrinks on the next passes
    EXPECT_FALSE(area->verticalScrollBar()->isEnabled());
    EXPECT_EQ(area->viewport()->width(), width);
}

} // namespace
