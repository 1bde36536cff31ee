#include "widgets/device_photo.h"

#include "shell/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace keldra {

std::optional<QString> deviceImageAsset(const QString &model) {
    if (model == u"RCX 3050")
        return QStringLiteral("devices/rcx-3050.jpg");
    if (model == u"Keldra 4410")
        return QStringLiteral("devices/kd-4410.jpg");
    if (model == u"TiQ 260")
        return QStringLiteral("devices/tiq-260.jpg");
    return std::nullopt;
}

DevicePhoto::DevicePhoto(const QString &model, int height, QWidget *parent) : QWidget(parent) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (const auto asset = deviceImageAsset(model)) {
        const QString path = assetPath(*asset);
        if (!path.isEmpty())
            _image.load(path); // a file that does not load leaves the box empty
    }
}

void DevicePhoto::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(box, colors::photoBackground());
    if (_image.isNull())
        return;
    const QRect inner = rect().adjusted(10, 10, -10, -10);
    const qreal ratio = devicePixelRatioF();
    QPixmap scaled = _image.scaled(inner.size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    const QSizeF shown = scaled.deviceIndependentSize();
    painter.drawPixmap(QPointF(inner.x() + (inner.width() - shown.width()) / 2,
                               inner.y() + (inner.height() - shown.height()) / 2),
                       scaled);
}

DevicePhoto *makeDevicePhoto(const QString &model, int height, QWidget *parent) {
    return deviceImageAsset(model) ? new DevicePhoto(model, height, parent) : nullptr;
}

} // namespace keldra
