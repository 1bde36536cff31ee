#pragma once
// Walks what a screen reader and a keyboard reach on a page or dialog: the controls its
// accessibility tree offers (anything with a press, toggle, menu or step action), the Tab chain,
// and the generic checks on them — every control named, reached by Tab, a toggle that shows it
// toggled, and a Tab chain that follows the reading order.

#include <QAccessible>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace keldra::test {

// An entry of the tree that does something when asked: more than taking the focus.
struct Control {
    QAccessibleInterface *iface;
    QString name;
    QWidget *widget; // the control's own widget, or the nearest one for a part (a list's row)
    bool ownWidget;  // whether the control is that widget
    QString where;   // the page and class, for failure messages
};

bool hasAction(QAccessibleInterface *iface, const QString &action);
// Runs the action; false when the interface does not offer it.
bool doAction(QAccessibleInterface *iface, const QString &action);

QList<Control> controlsOf(QWidget *top, const QString &page);
std::optional<Control> controlNamed(const QList<Control> &controls, const QString &name);

// The keyboard focus on the widget, its window active.
void focusOn(QWidget *widget);

// Where Tab goes from `start` on, in order, once round the window (at most `limit` steps).
QList<QWidget *> tabChain(QWidget *start, int limit = 400);

// What the keyboard focuses to use the control: the control itself, or the widget it is a part
// of (a list's rows, a field's icon buttons); nullptr when Tab never gets there.
QWidget *tabTarget(QWidget *widget);

// The places where Tab, inside `top`, goes back against the reading order (top to bottom, left
// to right within a row; on to the next column of a row is fine), one line each; empty when
// none. The scroll areas are scrolled home first, so that all positions are the laid-out ones.
QStringList readingOrderBreaks(QWidget *top, const QList<QWidget *> &chain);

// The generic checks on one page or dialog: names, Tab, reading order, and toggles that show
// they toggled. `skipToggle` leaves a control to a check of its own (a switch that only shows
// what the device confirmed).
void checkPage(QWidget *top, const QString &page, bool (*skipToggle)(const Control &) = nullptr);

} // namespace keldra::test
