#pragma once
// What a screen reader presses and toggles. Qt's own button interface toggles a checkable button
// with toggle(), which neither emits clicked nor asks nextCheckState: a switch that only shows
// what the device confirmed, or a page that listens to clicked, would not hear it; and its press
// is an animated click that lands about 100 ms later. Every button without a menu gets an
// interface whose press and toggle are a click, at once, the same path as the mouse and the keys.
// Lists whose rows open something are PressableListViews: each row offers a press action that
// does what a click or Enter on it does.

#include <QListView>

namespace keldra {

// Installs the interfaces above for the program's own widget classes. Call once the
// application exists; calling again does nothing.
void installAccessibleControls();

// A list whose rows are pressed like buttons: a click, Enter, Space and a row's accessible press
// action all end in activated(index).
class PressableListView : public QListView {
    Q_OBJECT
public:
    explicit PressableListView(QWidget *parent = nullptr);
    // What pressing the row does: it becomes the current row and is activated.
    void press(const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace keldra
