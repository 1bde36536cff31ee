/*
 * Shows the connected device's photo and a table of facts about it, read from the Modbus service.
 * The constructor builds two empty containers and hands _refresh to redrawWhileShown; _refresh
 * then gathers the facts and rebuilds a container only when its content has to change. _photoModel
 * and _shown remember what was last drawn and decide that.
 */
#include "pages/connection/device_identity_card.h"

#include "catalogue/controller_registry.h"
#include "widgets/device_photo.h"
#include "bus/modbus_service.h"
#include "shell/theme.h"
#include "widgets/shown_refresh.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace keldra {

DeviceIdentityCard::DeviceIdentityCard(ModbusService &service, QWidget *parent)
    : SectionCard(QStringLiteral("Connected device"), nullptr, nullptr, parent), _service(service) {
    setObjectName(QStringLiteral("deviceIdentityCard"));
    _photoBox = new QWidget(this);
    auto *photoColumn = new QVBoxLayout(_photoBox);
    photoColumn->setContentsMargins(0, 0, 0, 4);
    photoColumn->setSpacing(8);
    body()->addWidget(_photoBox);
    _rows = new QWidget(this);
    auto *grid = new QGridLayout(_rows);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    body()->addWidget(_rows);
    redrawWhileShown(_service, this, [this] { _refresh(); });
    // Fills the card at once, so rows() has content as soon as the constructor returns.
    _refresh();
}

QList<QPair<QString, QString>> DeviceIdentityCard::rows() const {
    // The rows as last drawn, not a new reading of the service.
    return _shown;
}

void DeviceIdentityCard::_refresh() {
    const DashboardData &d = _service.dashboard();
    const QString model = d.model;

    // The photo is rebuilt only for another model or an empty column. A model without a photo
    // leaves the column empty, so it is looked up again on each refresh.
    if (model != _photoModel || _photoBox->layout()->isEmpty()) {
        _photoModel = model;
        QLayout *column = _photoBox->layout();
        while (QLayoutItem *item = column->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (auto *photo = makeDevicePhoto(model, 150, _photoBox)) {
            column->addWidget(photo);
            column->addWidget(makeLabel(QStringLiteral("AS FOUND ON THE BUS"), monoFont(9.5, QFont::Normal, 1.4),
                                        colors::muted(), _photoBox));
        }
        // Without a photo there is no caption either, and the hidden box leaves no gap above the
        // rows.
        _photoBox->setVisible(!column->isEmpty());
    }

    QList<QPair<QString, QString>> rows;
    rows.append({QStringLiteral("Model"), _service.registry().displayName(model)});
    // A value the service does not have gets no row, so later rows move up: with neither code nor
    // revision, the slave address is the second row.
    if (const auto code = _service.controllerCode())
        rows.append({QStringLiteral("Controller code · 40003"), QString::number(*code)});
    if (const auto revision = _service.softwareRevision())
        rows.append({QStringLiteral("Software revision"), QString::number(*revision)});
    rows.append({QStringLiteral("Slave address"), QString::number(_service.slaveId())});
    // Only a tempScale of exactly 1.0 reads as "1 °C"; any other value shows "0.1 °C".
    if (!d.isScanner() && !d.isMeter())
        rows.append({QStringLiteral("Resolution · rS"), d.tempScale == 1.0 ? QStringLiteral("1 °C") : QStringLiteral("0.1 °C")});
    if (const auto &params = builtinParamsFor(model); !params.isEmpty())
        rows.append({QStringLiteral("Parameters"), QString::number(params.size())});
    if (const auto coils = coilsFor(model); !coils.isEmpty())
        rows.append({QStringLiteral("Coils"), QString::number(coils.size())});
    // Unchanged rows keep their labels, so text the user has selected in a value survives the
    // refresh.
    if (rows == _shown)
        return;
    _shown = rows;

    auto *grid = static_cast<QGridLayout *>(_rows->layout());
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < rows.size(); ++i) {
        grid->addWidget(makeLabel(rows[i].first, uiFont(12.5), colors::muted(), _rows), i, 0);
        auto *value = makeLabel(rows[i].second, monoFont(12.5, QFont::Medium), colors::text(), _rows);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(value, i, 1);
    }
    // The value column takes the spare width, which puts the right-aligned values at the card's
    // edge.
    grid->setColumnStretch(1, 1);
}

} // namespace keldra
