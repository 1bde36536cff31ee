#include "widgets/device_photo.h"

#include "shell/theme.h"

#include <QHash>
#include <QImageReader>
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

namespace {

// The photo at the size it is shown, decoded once per file and size: the pictures are much larger
// than their boxes, and JPEG decodes straight to a fraction of its size, so the start-up of the
// window does not wait for full-size decodes (the connection page shows several photos).
QPixmap photoAt(const QString &path, const QSize &box, qreal ratio) {
    static QHash<QString, QPixmap> cache;
    const QSize pixels = box * ratio;
    const QString key = path + QStringLiteral("@%1x%2").arg(pixels.width()).arg(pixels.height());
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    QImageReader reader(path);
    const QSize full = reader.size();
    QPixmap pixmap;
    if (full.isValid() && !pixels.isEmpty()) {
        const QSize fitted = full.scaled(pixels, Qt::KeepAspectRatio);
        // Decoded at twice the size, then smoothed down: sharper than the decoder's own scaling.
        reader.setScaledSize(full.scaled(fitted * 2, Qt::KeepAspectRatio).boundedTo(full));
        const QImage image = reader.read();
        if (!image.isNull())
            pixmap = QPixmap::fromImage(image.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    if (cache.size() > 64)
        cache.clear();
    cache.insert(key, pixmap);
    return pixmap;
}

} // namespace

DevicePhoto::DevicePhoto(const QString &model, int height, QWidget *parent) : QWidget(parent) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (const auto asset = deviceImageAsset(model))
        _path = assetPath(*asset); // a file that does not load leaves the box empty
}

bool DevicePhoto::hasImage() const { return !_path.isEmpty() && QImageReader(_path).canRead(); }

void DevicePhoto::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(box, colors::photoBackground());
    if (_path.isEmpty())
        return;
    const QRect inner = rect().adjusted(10, 10, -10, -10);
    const qreal ratio = devicePixelRatioF();
    QPixmap scaled = photoAt(_path, inner.size(), ratio);
    if (scaled.isNull())
        return;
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
