#pragma once
// Product photos of the controllers that have one, shown on a light box as on a datasheet.

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>

namespace keldra {

// The asset path of the model's photo, relative to the asset folder.
std::optional<QString> deviceImageAsset(const QString &model);

class DevicePhoto : public QWidget {
    Q_OBJECT
public:
    DevicePhoto(const QString &model, int height, QWidget *parent = nullptr);
    // Whether the photo's file can be read (it is decoded only when first painted).
    bool hasImage() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _path; // empty when the model has no photo or its file is missing
};

// The photo widget, or nothing when the model has no photo.
DevicePhoto *makeDevicePhoto(const QString &model, int height, QWidget *parent = nullptr);

} // namespace keldra
