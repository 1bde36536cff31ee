#include "pages/connection/device_picker_card.h"

#include "catalogue/controller_registry.h"
#include "widgets/device_photo.h"
#include "bus/modbus_service.h"
#include "shell/navigation.h"
#include "shell/theme.h"
#include "widgets/shown_refresh.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <functional>

namespace keldra {

// One model as a tile: photo, name and the detection codes.
class DeviceTile : public QWidget {
public:
    DeviceTile(const QString &model, const QString &name, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), _model(model), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("deviceTile"));
        setCursor(Qt::PointingHandCursor);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 12);
        column->setSpacing(6);
        column->addWidget(new DevicePhoto(model, 118, this));
        column->addWidget(makeLabel(name, uiFont(14, QFont::Medium), colors::text(), this));
        auto *codeRow = new QHBoxLayout;
        codeRow->setSpacing(6);
        QStringList codes;
        for (const DetectionEntry &entry : builtinDetectionTable())
            if (entry.model == model)
                for (int code : entry.codes)
                    codes << QString::number(code);
        auto *codeLine = makeLabel(QStringLiteral("40003 → ") + codes.join(QStringLiteral(", ")), monoFont(10.5),
                                   colors::muted(), this);
        codeRow->addWidget(codeLine, 1);
        _badge = new Pill(this);
        _badge->setTextFont(monoFont(9, QFont::DemiBold, 0.8));
        _badge->set(QStringLiteral("DETECTED"), colors::accent(), QColor(), colors::accent());
        _badge->hide();
        codeRow->addWidget(_badge);
        column->addLayout(codeRow);
    }

    const QString &model() const { return _model; }

    void setState(bool chosen, bool detected) {
        _badge->setVisible(detected);
        const bool highlighted = chosen || detected;
        if (highlighted != _highlighted) {
            _highlighted = highlighted;
            update();
        }
    }
    bool highlighted() const { return _highlighted; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(_highlighted ? withOpacity(colors::accent(), 0.55) : colors::line(), 1));
        painter.setBrush(colors::background());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onTap();
    }

private:
    QString _model;
    std::function<void()> _onTap;
    Pill *_badge;
    bool _highlighted = false;
};

DevicePickerCard::DevicePickerCard(ModbusService &service, QWidget *parent)
    : SectionCard(QStringLiteral("Choose a controller"), nullptr, nullptr, parent), _service(service) {
    setObjectName(QStringLiteral("devicePickerCard"));
    _grid = new QWidget(this);
    _gridLayout = new QGridLayout(_grid);
    _gridLayout->setContentsMargins(0, 0, 0, 0);
    _gridLayout->setSpacing(12);
    body()->addWidget(_grid);
    _note = makeLabel(QString(), uiFont(11.5), colors::muted(), this);
    _note->setWordWrap(true);
    _note->setObjectName(QStringLiteral("pickerNote"));
    body()->addWidget(_note);
    redrawWhileShown(_service, this, [this] { _refresh(); });
    connect(&_service.registry(), &ControllerRegistry::changed, this, &DevicePickerCard::_rebuildTiles);
    _rebuildTiles();
}

int DevicePickerCard::columnsFor(int width) {
    return width >= 720 ? 3 : width >= 460 ? 2 : 1;
}

bool DevicePickerCard::isChosen(const QString &model) const {
    return _service.modelOverride() == model;
}

bool DevicePickerCard::isDetected(const QString &model) const {
    return _service.state() == LinkState::connected && _service.dashboard().model == model &&
           _service.modelOverride() == u"auto";
}

void DevicePickerCard::pick(const QString &model) {
    _service.setModelOverride(model);
    Q_EMIT picked();
}

void DevicePickerCard::_rebuildTiles() {
    QStringList candidates;
    for (const QString &model : _service.registry().models())
        if (deviceImageAsset(model))
            candidates << model;
    setVisible(!candidates.isEmpty());
    if (candidates != _candidates || _tiles.isEmpty()) {
        _candidates = candidates;
        qDeleteAll(_tiles);
        _tiles.clear();
        for (const QString &model : candidates) {
            const ControllerPack *pack = _service.registry().packFor(model);
            auto *tile = new DeviceTile(model, pack ? pack->displayName : model, [this, model] { pick(model); }, _grid);
            _tiles.append(tile);
        }
        _columns = 0;
        _placeTiles();
    }
    _refresh();
}

void DevicePickerCard::_placeTiles() {
    // The available width is the card's less its side margins (18 px each).
    const int columns = columnsFor(width() - 36);
    if (columns == _columns)
        return;
    _columns = columns;
    for (DeviceTile *tile : _tiles)
        _gridLayout->removeWidget(tile);
    for (int c = 0; c < 3; ++c)
        _gridLayout->setColumnStretch(c, c < columns ? 1 : 0);
    for (int i = 0; i < _tiles.size(); ++i)
        _gridLayout->addWidget(_tiles[i], i / columns, i % columns);
}

void DevicePickerCard::_refresh() {
    for (DeviceTile *tile : _tiles)
        tile->setState(isChosen(tile->model()), isDetected(tile->model()));
    _note->setText(_service.modelOverride() == u"auto"
                       ? QStringLiteral("Auto-detect reads register 40003 and picks for you. Choose by hand only "
                                        "to prepare a configuration before going to site.")
                       : QStringLiteral("Picked by hand. Switch back to auto-detect below to let the controller say "
                                        "what it is."));
}

void DevicePickerCard::resizeEvent(QResizeEvent *event) {
    SectionCard::resizeEvent(event);
    _placeTiles();
}

} // namespace keldra
