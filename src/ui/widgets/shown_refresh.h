#pragma once
// Keeps a widget current while it is on screen, and only then. A notification that comes while
// it is hidden (another tab's page, the other arrangement of a dashboard, a family that is not
// connected) only marks it stale; it redraws as it is shown again, before its first picture.

#include <QObject>

#include <functional>

class QWidget;

namespace keldra {

class ModbusService;

class ShownRefresh : public QObject {
    Q_OBJECT
public:
    // The redraw belongs to the owner (this object lives as long as it). What counts as on
    // screen is the watched widget: the owner itself, or, for a widget that hides itself when it
    // has nothing to show, the widget it sits in.
    ShownRefresh(QWidget *owner, std::function<void()> redraw, QWidget *watched = nullptr);

    // Something the widget shows has changed.
    void notify();
    bool isStale() const { return _stale; }

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    bool _onScreen() const;

    QWidget *_watched;
    std::function<void()> _redraw;
    bool _stale = false;
};

// The owner redraws on the service's notifications while it is on screen.
ShownRefresh *redrawWhileShown(ModbusService &service, QWidget *owner, std::function<void()> redraw,
                               QWidget *watched = nullptr);

} // namespace keldra
