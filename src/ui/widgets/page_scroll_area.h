#pragma once
// The scroll area of a page's body: frameless, vertical only, the body as wide as the view.
//
// A body in a plain scroll area is laid out in its old height when a card in it grows (a table
// filling as values arrive, a card shown): the whole page is squeezed for a pass and springs back
// when the scroll area catches up — every card is moved twice, the page flickers and all of it
// is repainted. Here the body grows to what its layout needs before it lays anything out, so
// only what really changed is moved and painted.

#include <QScrollArea>

namespace keldra {

class PageScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit PageScrollArea(QWidget *parent = nullptr);

    // body, with its layout already set, becomes the scrolled widget. column, a widget laid out
    // inside body (a centred column, say), grows the same way.
    void setBody(QWidget *body, QWidget *column = nullptr);
};

} // namespace keldra
