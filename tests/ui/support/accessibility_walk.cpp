/*
 * Checks a page for keyboard and screen reader use by comparing its accessible tree with what the
 * Tab key really reaches. checkPage ties the steps together: the tree is walked into a list of
 * controls, each is mapped to the widget that should take Tab for it, and real key presses from
 * the first of them record the focus chain. That chain is then held against the controls and
 * against their positions on screen, and the toggles are tried last. The steps act on the live
 * window, moving its focus and scroll bars, and findings are non-fatal, so one run reports them
 * all.
 */
#include "accessibility_walk.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace keldra::test {

namespace {

using namespace Qt::StringLiterals;

// The set-focus action is left out on purpose of the test: an element that can merely take the
// focus does not count as a control.
const QStringList activatingActions{QAccessibleActionInterface::pressAction(),
                                    QAccessibleActionInterface::toggleAction(),
                                    QAccessibleActionInterface::showMenuAction(),
                                    QAccessibleActionInterface::increaseAction(),
                                    QAccessibleActionInterface::decreaseAction()};

bool actionable(QAccessibleInterface *iface) {
    QAccessibleActionInterface *actions = iface->actionInterface();
    if (!actions)
        return false;
    for (const QString &name : actions->actionNames())
        if (activatingActions.contains(name))
            return true;
    return false;
}

// Parents are listed before their children, and an invisible element ends its whole branch. An
// accessible element without a widget of its own is filed under the nearest widget above it, with
// ownWidget false. The depth limit stops a tree that nests without end.
void walk(QAccessibleInterface *iface, QWidget *nearest, const QString &page, QList<Control> &out, int depth) {
    if (!iface || !iface->isValid() || depth > 40 || iface->state().invisible)
        return;
    auto *own = qobject_cast<QWidget *>(iface->object());
    QWidget *widget = own ? own : nearest;
    if (actionable(iface))
        out.append({iface, iface->text(QAccessible::Name), widget, own != nullptr,
                    page + u" / "_s + (own ? QString::fromLatin1(own->metaObject()->className()) : u"part of "_s +
                                       QString::fromLatin1(widget->metaObject()->className()))});
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), widget, page, out, depth + 1);
}

// A widget as a failure message names it: its class and what it says.
QString described(QWidget *w) {
    QString text = w->accessibleName();
    if (text.isEmpty())
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            text = button->text();
    if (text.isEmpty())
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
    if (text.isEmpty())
        text = w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + u" '"_s + text.left(40) + u"'"_s;
}

QString chainText(const QList<QWidget *> &chain) {
    QStringList names;
    for (QWidget *w : chain)
        names << described(w);
    return names.join(u" → "_s);
}

// A checkbox is toggled twice and ends as it began. An unchecked radio button is toggled once,
// since a second toggle would not clear it: with A chosen out of A, B and C, A is skipped, B and
// then C are chosen, and the group is left on C.
void toggleChecked(const Control &c) {
    if (!hasAction(c.iface, QAccessibleActionInterface::toggleAction()) || !c.ownWidget)
        return;
    const std::string where = c.where.toStdString() + " '" + c.name.toStdString() + "'";
    const bool radio = c.iface->role() == QAccessible::RadioButton;
    const bool before = c.iface->state().checked;
    if (radio && before)
        return; // a chosen option stays chosen
    c.iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_NE(c.iface->state().checked, before) << where << ": its toggle action changed nothing";
    if (radio)
        return;
    c.iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(c.iface->state().checked, before) << where << ": a second toggle did not undo the first";
}

} // namespace

bool hasAction(QAccessibleInterface *iface, const QString &action) {
    QAccessibleActionInterface *actions = iface ? iface->actionInterface() : nullptr;
    return actions && actions->actionNames().contains(action);
}

// True means that the action was offered and invoked, not that it had an effect.
bool doAction(QAccessibleInterface *iface, const QString &action) {
    if (!hasAction(iface, action))
        return false;
    iface->actionInterface()->doAction(action);
    return true;
}

QList<Control> controlsOf(QWidget *top, const QString &page) {
    QList<Control> out;
    walk(QAccessible::queryAccessibleInterface(top), top, page, out, 0);
    return out;
}

// Names need not be unique; the first exact match in walk order wins.
std::optional<Control> controlNamed(const QList<Control> &controls, const QString &name) {
    for (const Control &control : controls)
        if (control.name == name)
            return control;
    return std::nullopt;
}

void focusOn(QWidget *widget) {
    widget->window()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(widget->window()));
    // A window that has just been activated (a dialog, or the main window after one) takes the
    // focus once its activation has arrived.
    EXPECT_TRUE(QTest::qWaitFor([widget] {
        widget->setFocus(Qt::TabFocusReason);
        return QApplication::focusWidget() == widget;
    }, 2000)) << "the focus does not go to " << described(widget).toStdString();
}

// Stops at the first widget met twice, so A → B → C → A gives A, B, C, and a widget that keeps Tab
// for itself ends the chain. It also stops when nothing has the focus or limit is reached.
QList<QWidget *> tabChain(QWidget *start, int limit) {
    QList<QWidget *> chain;
    QSet<QWidget *> seen;
    focusOn(start);
    QWidget *current = QApplication::focusWidget();
    for (int i = 0; i < limit && current && !seen.contains(current); ++i) {
        seen.insert(current);
        chain.append(current);
        QTest::keyClick(current, Qt::Key_Tab);
        current = QApplication::focusWidget();
    }
    return chain;
}

// Gives the widget on which Tab should land for this control: itself, the radio button standing
// for its group, or the field it is a part of. Null means that the keyboard cannot reach it by
// Tab.
QWidget *tabTarget(QWidget *widget) {
    if (!widget || !widget->isEnabled())
        return nullptr;
    if (widget->focusPolicy() & Qt::TabFocus)
        return widget;
    // Of a group of exclusive radio buttons Tab reaches the chosen one (Qt takes Tab from the
    // others), and the arrow keys the rest.
    if (auto *radio = qobject_cast<QAbstractButton *>(widget); radio && radio->autoExclusive() && radio->isCheckable()) {
        for (auto *sibling : widget->parentWidget()->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly))
            if (sibling->autoExclusive() && sibling->isCheckable() && sibling->isEnabled() &&
                (sibling->focusPolicy() & Qt::TabFocus))
                return sibling;
    }
    // A button inside a line edit, spin box or combo box need not take Tab itself as long as the
    // field around it does.
    QWidget *owner = widget->parentWidget();
    const bool part = qobject_cast<QLineEdit *>(owner) || qobject_cast<QAbstractSpinBox *>(owner) ||
                      qobject_cast<QComboBox *>(owner);
    return part && (owner->focusPolicy() & Qt::TabFocus) ? owner : nullptr;
}

namespace {

QRect windowRect(QWidget *w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// Where a widget stands as seen from `other`: a widget inside a scroll area that `other` is not
// in stands where the area does (a list that runs on below a button fixed under it still comes
// before the button).
QRect placeFrom(QWidget *w, QWidget *other) {
    QWidget *outermost = nullptr;
    // The loop runs on to the top, so of nested areas the outermost one without `other` counts.
    // Two widgets in the same area are compared by their own rectangles.
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p); area && !area->isAncestorOf(other))
            outermost = area;
    return windowRect(outermost ? outermost : w);
}

} // namespace

QStringList readingOrderBreaks(QWidget *top, const QList<QWidget *> &chain) {
    // Tabbing may have scrolled the areas to show the focused widget, so they are put back to the
    // start before positions are compared.
    for (QScrollArea *area : top->window()->findChildren<QScrollArea *>()) {
        area->verticalScrollBar()->setValue(0);
        area->horizontalScrollBar()->setValue(0);
    }
    QList<QWidget *> inside;
    for (QWidget *w : chain)
        if ((w == top || top->isAncestorOf(w)) && w->isVisible())
            inside.append(w);
    if (inside.size() < 2)
        return {};
    // The chain goes round the window: start the page's part of it at its top left widget.
    qsizetype first = 0;
    for (qsizetype i = 1; i < inside.size(); ++i) {
        const QRect a = windowRect(inside[i]), b = windowRect(inside[first]);
        if (a.top() < b.top() || (a.top() == b.top() && a.left() < b.left()))
            first = i;
    }
    QStringList breaks;
    constexpr int slack = 2; // borders that touch
    // The step from the last widget back to the first is left out, as it has to go back up. With
    // three widgets and first = 1, the pairs are 1 → 2 and 2 → 0.
    for (qsizetype k = 0; k + 1 < inside.size(); ++k) {
        QWidget *from = inside[(first + k) % inside.size()];
        QWidget *to = inside[(first + k + 1) % inside.size()];
        const QRect a = placeFrom(from, to), b = placeFrom(to, from);
        // Take `from` at x 200 to 299 and y 100 to 129. A target at x 100 to 189 in the same row
        // is a break, as 189 < 202. One at y 10 to 39 is above, as 39 < 102, but if it starts at x
        // 320 it is in the next column, as 320 > 297, and is accepted.
        const bool above = b.bottom() < a.top() + slack;
        const bool sameRow = !above && b.top() < a.bottom() - slack;
        const bool left = b.right() < a.left() + slack;
        const bool nextColumn = b.left() > a.right() - slack;
        // Back up the page, or leftwards within a row; up into the next column is reading on.
        if ((above && !nextColumn) || (sameRow && left))
            breaks << described(from) + u" → "_s + described(to) +
                          (above ? u" goes back up the page"_s : u" goes back left in its row"_s);
    }
    return breaks;
}

void checkPage(QWidget *top, const QString &page, bool (*skipToggle)(const Control &)) {
    const QList<Control> controls = controlsOf(top, page);
    QWidget *first = nullptr;
    for (const Control &c : controls) {
        const std::string where = c.where.toStdString();
        EXPECT_FALSE(c.name.trimmed().isEmpty()) << where << ": a control without a name";
        EXPECT_TRUE(tabTarget(c.widget)) << where << " '" << c.name.toStdString() << "': Tab never reaches it";
        if (!first && c.ownWidget && tabTarget(c.widget))
            first = c.widget;
    }
    if (!first)
        return; // a page with nothing to press (an alarms page without alarms)
    // The chain covers the whole window, not just this page, so it may hold widgets outside top;
    // readingOrderBreaks drops those.
    const QList<QWidget *> chain = tabChain(first);
    const QSet<QWidget *> reached(chain.cbegin(), chain.cend());
    for (const Control &c : controls) {
        if (QWidget *target = tabTarget(c.widget)) {
            EXPECT_TRUE(reached.contains(target))
                << c.where.toStdString() << " '" << c.name.toStdString() << "' is not in the Tab order from "
                << described(first).toStdString() << ": " << chainText(chain).toStdString();
        }
    }
    for (const QString &line : readingOrderBreaks(top, chain))
        ADD_FAILURE() << page.toStdString() << ": the Tab order leaves the reading order: " << line.toStdString();
    // Toggling comes after the Tab checks because it can change the page, for one by moving the
    // choice in a radio group. Without a skipToggle every control is tried.
    for (const Control &c : controls)
        if (!skipToggle || !skipToggle(c))
            toggleChecked(c);
}

} // namespace keldra::test
