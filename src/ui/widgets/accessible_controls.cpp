/*
 * Supplies accessibility interfaces that replace Qt's own for PressableListView and for buttons
 * without a menu. Qt asks the installed factory for a widget's interface; the answer is an adapter
 * that reads its state live from the widget, or null to leave the choice to Qt. The list adapter
 * builds row interfaces on demand and owns them through their registered ids, while each row
 * points back to the view. Row actions and key presses meet in PressableListView::press(), which
 * emits activated(); button actions go through click().
 */
#include "widgets/accessible_controls.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QHash>
#include <QKeyEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace keldra {

namespace {

// Removing at i shifts the next character into i, and ++i then steps over it, which is how one
// ampersand of a pair survives: "Save && &Close" becomes "Save & Close".
QString withoutMnemonic(QString text) {
    // "&&" is a literal ampersand; a single one marks the mnemonic.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char('&'))
            text.remove(i, 1);
    return text;
}

// A button of ours: pressing and toggling both click it.
class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }

    QAccessible::Role role() const override {
        // Tested before isCheckable() because a radio button is checkable too and would otherwise
        // be announced as a check box.
        if (qobject_cast<QRadioButton *>(button()))
            return QAccessible::RadioButton;
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    // A name is chosen in three steps: the explicit accessible name, then the caption without its
    // mnemonic, then the base class's answer. Other kinds of text go straight to the base class.
    QString text(QAccessible::Text t) const override {
        QString text;
        if (t == QAccessible::Name) {
            text = widget()->accessibleName();
            if (text.isEmpty())
                text = withoutMnemonic(button()->text());
        }
        return text.isEmpty() ? QAccessibleWidget::text(t) : text;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const QAbstractButton *b = button();
        if (b->isCheckable()) {
            state.checkable = true;
            const auto *box = qobject_cast<const QCheckBox *>(b);
            if (b->isChecked())
                state.checked = true;
            else if (box && box->checkState() == Qt::PartiallyChecked)
                state.checkStateMixed = true;
        }
        if (b->isDown())
            state.pressed = true;
        if (const auto *push = qobject_cast<const QPushButton *>(b); push && push->isDefault())
            state.defaultButton = true;
        // Navigation entries say which one is shown.
        if (b->property("selected").toBool()) {
            state.selectable = true;
            state.selected = true;
        }
        return state;
    }

    // Only the name that fits is offered, so a checkable button lists toggle and not press,
    // although doAction() accepts both. A disabled button adds nothing to the base class's list.
    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override {
        if (!widget()->isEnabled())
            return;
        if (action == pressAction() || action == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }
};

// One row of a PressableListView.
class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(PressableListView *view, const QModelIndex &index) : _view(view), _index(index) {}

    const QPersistentModelIndex &index() const { return _index; }

    // Three things can invalidate a row: the view is destroyed, the item is removed, or the view
    // is given another model. Methods that read the item check this first, since a client may hold
    // the interface longer than the row exists.
    bool isValid() const override { return _view && _index.isValid() && _index.model() == _view->model(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return _view ? _view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            const QString spoken = _index.data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? _index.data(Qt::DisplayRole).toString() : spoken;
        }
        case QAccessible::Description: {
            const QString description = _index.data(Qt::AccessibleDescriptionRole).toString();
            return description.isEmpty() ? _index.data(Qt::ToolTipRole).toString() : description;
        }
        default: return {};
        }
    }

    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect local = _view->visualRect(_index);
        return QRect(_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        if (!_view->isEnabled())
            state.disabled = true;
        // Keyboard focus stays on the list widget, so a row counts as focused only when the list
        // has focus and the row is current.
        if (_view->hasFocus() && _view->currentIndex() == _index)
            state.focused = true;
        // Only a hidden list makes its rows invisible; a row scrolled out of view is offscreen.
        // With a viewport 200 pixels high, a row at y = 240 is offscreen.
        if (!_view->isVisible())
            state.invisible = true;
        else if (!_view->visualRect(_index).intersects(_view->viewport()->rect()))
            state.offscreen = true;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid() || !_view->isEnabled())
            return {};
        return {pressAction(), setFocusAction()};
    }

    void doAction(const QString &action) override {
        if (!isValid() || !_view->isEnabled())
            return;
        if (action == pressAction()) {
            _view->press(_index);
        } else if (action == setFocusAction()) {
            _view->setFocus(Qt::OtherFocusReason);
            _view->setCurrentIndex(_index);
        }
    }

    QStringList keyBindingsForAction(const QString &action) const override {
        return action == pressAction() ? QStringList{QStringLiteral("Return"), QStringLiteral("Space")} : QStringList{};
    }

private:
    QPointer<PressableListView> _view;
    // Follows its item when rows are inserted, removed or moved, and turns invalid when the item
    // goes.
    QPersistentModelIndex _index;
};

// The list itself: its children are its rows, not the viewport and scroll bars.
class PressableListAccessible : public QAccessibleWidget {
public:
    explicit PressableListAccessible(PressableListView *view) : QAccessibleWidget(view, QAccessible::List) {}

    // Rows have no QObject that Qt could tie their lifetime to, so the interfaces child()
    // registered are released here through their ids.
    ~PressableListAccessible() override {
        for (QAccessible::Id id : std::as_const(_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    PressableListView *view() const { return static_cast<PressableListView *>(widget()); }

    int childCount() const override {
        const QAbstractItemModel *model = view()->model();
        return model ? model->rowCount(view()->rootIndex()) : 0;
    }

    QAccessibleInterface *child(int i) const override {
        const QAbstractItemModel *model = view()->model();
        if (!model || i < 0)
            return nullptr;
        const QModelIndex index = model->index(i, view()->modelColumn(), view()->rootIndex());
        if (!index.isValid())
            return nullptr;
        // A row keeps its interface while it stays at its place; after a filter or a reset the
        // place gets a new one.
        if (const auto found = _rows.constFind(i); found != _rows.constEnd()) {
            auto *row = static_cast<RowAccessible *>(QAccessible::accessibleInterface(*found));
            // The stored index moves with its item, so a mismatch means another item now sits at
            // i. After row 0 is removed, the entry at 0 is invalid and the entry at 1 holds row 0,
            // so child(0) and child(1) both build new interfaces.
            if (row && row->index() == index)
                return row;
            // Must happen before the insert below overwrites the old id; otherwise the old
            // interface would stay registered with nothing left to release it.
            QAccessible::deleteAccessibleInterface(*found);
        }
        auto *row = new RowAccessible(view(), index);
        _rows.insert(i, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    int indexOfChild(const QAccessibleInterface *child) const override {
        const auto *row = dynamic_cast<const RowAccessible *>(child);
        return row && row->isValid() && row->index().model() == view()->model() ? row->index().row() : -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override {
        // The point arrives in screen coordinates, so this reverses the mapping in
        // RowAccessible::rect(). Empty space below the last row has no index and gives null.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface *focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    // Row number to registered id. Mutable because child() is const yet fills it on demand.
    mutable QHash<int, QAccessible::Id> _rows;
};

// Qt calls this with the object's class name and then with those of its base classes until an
// interface is returned, so null passes the object on. A subclass of PressableListView therefore
// still reaches the name match below.
QAccessibleInterface *controlsFactory(const QString &className, QObject *object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == u"keldra::PressableListView")
        return new PressableListAccessible(static_cast<PressableListView *>(object));
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (!button)
        return nullptr;
    // Every button: Qt's own press is an animated click that lands about 100 ms later, after a
    // screen reader has already read the page again; a button whose class has no meta-object of
    // its own (a tile) would get that one too. A button with a menu keeps Qt's menu action.
    if (const auto *push = qobject_cast<QPushButton *>(button); push && push->menu())
        return nullptr;
    if (const auto *tool = qobject_cast<QToolButton *>(button); tool && tool->menu())
        return nullptr;
    return new ButtonAccessible(button);
}

} // namespace

void installAccessibleControls() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(controlsFactory);
}

// ---- List ---------------------------------------------------------------------------------------

PressableListView::PressableListView(QWidget *parent) : QListView(parent) { installAccessibleControls(); }

void PressableListView::press(const QModelIndex &index) {
    if (!index.isValid() || index.model() != model())
        return;
    // The row becomes current before the signal goes out, so a slot that reads currentIndex() sees
    // the pressed row.
    setCurrentIndex(index);
    scrollTo(index);
    Q_EMIT activated(index);
}

void PressableListView::keyPressEvent(QKeyEvent *event) {
    // Enter as well as Space: a row is a button, not a selection.
    const bool activates = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                           event->key() == Qt::Key_Space;
    // Keypad Enter carries KeypadModifier, which is masked out so that it counts as unmodified.
    // Ctrl+Return keeps its modifier and goes to the base class, as does any key while no row is
    // current.
    if (activates && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && currentIndex().isValid()) {
        event->accept();
        press(currentIndex());
        // Falling through would activate the row twice on Return, because the base class emits
        // activated() for that key itself.
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace keldra
