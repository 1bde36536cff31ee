#pragma once
// What the connected device says it is: model, identity registers, slave address and the
// size of its built-in parameter and coil lists.

#include "widgets/components.h"

namespace keldra {

class ModbusService;

class DeviceIdentityCard : public SectionCard {
    Q_OBJECT
public:
    explicit DeviceIdentityCard(ModbusService &service, QWidget *parent = nullptr);
    // Label and value of each row shown, in order.
    QList<QPair<QString, QString>> rows() const;

private:
    void _refresh();

    ModbusService &_service;
    QWidget *_photoBox;
    QString _photoModel;
    QWidget *_rows;
    QList<QPair<QString, QString>> _shown;
};

} // namespace keldra
