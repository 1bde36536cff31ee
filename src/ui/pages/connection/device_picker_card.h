#pragma once
// The controllers that have a photo, as tiles: tapping one forces that model; the tile of the
// model found on the bus is marked "DETECTED".

#include "widgets/components.h"

#include <QStringList>

class QGridLayout;

namespace keldra {

class ModbusService;
class DeviceTile;

class DevicePickerCard : public SectionCard {
    Q_OBJECT
public:
    explicit DevicePickerCard(ModbusService &service, QWidget *parent = nullptr);

    static int columnsFor(int width);
    int columns() const { return _columns; }
    // The candidate model keys, in registry order.
    QStringList candidates() const { return _candidates; }
    bool isChosen(const QString &model) const;
    bool isDetected(const QString &model) const;
    void pick(const QString &model);

Q_SIGNALS:
    void picked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _refresh();
    void _rebuildTiles();
    void _placeTiles();

    ModbusService &_service;
    QWidget *_grid;
    QGridLayout *_gridLayout;
    QLabel *_note;
    QStringList _candidates;
    QList<DeviceTile *> _tiles;
    int _columns = 0;
};

} // namespace keldra
