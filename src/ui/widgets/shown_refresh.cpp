#include "widgets/shown_refresh.h"

#include "bus/modbus_service.h"

#include <QEvent>
#include <QWidget>

namespace keldra {

ShownRefresh::ShownRefresh(QWidget *owner, std::function<void()> redraw, QWidget *watched)
    : QObject(owner), _watched(watched ? watched : owner), _redraw(std::move(redraw)) {
    // A filter of a destroyed object is dropped by Qt, so the watched widget may outlive this.
    _watched->installEventFilter(this);
}

bool ShownRefresh::_onScreen() const {
    // A window that was never shown has nothing on screen to choose from: what is built in it
    // keeps current, so that its first picture (or a grab of it) needs no catching up.
    return _watched->isVisible() || !_watched->window()->isVisible();
}

void ShownRefresh::notify() {
    if (!_onScreen()) {
        _stale = true;
        return;
    }
    _stale = false;
    _redraw();
}

bool ShownRefresh::eventFilter(QObject *object, QEvent *event) {
    // The show event comes before the widget is first painted again.
    if (object == _watched && event->type() == QEvent::Show && _stale) {
        _stale = false;
        _redraw();
    }
    return QObject::eventFilter(object, event);
}

ShownRefresh *redrawWhileShown(ModbusService &service, QWidget *owner, std::function<void()> redraw,
                               QWidget *watched) {
    auto *refresh = new ShownRefresh(owner, std::move(redraw), watched);
    QObject::connect(&service, &ModbusService::changed, refresh, &ShownRefresh::notify);
    return refresh;
}

} // namespace keldra
