#pragma once
// One port or bridge in a list of the connection page: icon, name, detail and its button.

#include "widgets/icons.h"
#include "link/link_types.h"

#include <QFrame>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace keldra {

class DeviceEntry : public QFrame {
    Q_OBJECT
public:
    DeviceEntry(const SerialDeviceInfo &info, Glyph glyph, const QString &detail, std::function<void()> onAction,
                QWidget *parent = nullptr);
    const SerialDeviceInfo &info() const { return _info; }
    void setState(bool connected, bool busy);
    QPushButton *button() const { return _button; }
    QString detail() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SerialDeviceInfo _info;
    Glyph _glyph;
    QLabel *_icon;
    QLabel *_detail;
    QPushButton *_button;
    std::optional<bool> _connected;
};

} // namespace keldra
