#pragma once
// The relay outputs of the wide dashboard as tiles in two columns: tag (or "R" and the place in
// the list) above the label, lit in green, or amber for a heating output, while on.

#include "widgets/relay_strip.h"

#include <QList>
#include <QWidget>

class QGridLayout;

namespace keldra {

class ModbusService;

class CryoRelayTile : public QWidget {
    Q_OBJECT
public:
    CryoRelayTile(const QString &tag, const RelayState &relay, QWidget *parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return _relay.on; }
    QString tag() const { return _tag; }
    QString label() const { return _relay.def.label; }
    // The highlight of a lit tile: warm amber for a heating output, ok green otherwise.
    QColor highlight() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _describe();
    QString _tag;
    RelayState _relay;
};

class CryoRelayGrid : public QWidget {
    Q_OBJECT
public:
    explicit CryoRelayGrid(ModbusService &service, QWidget *parent = nullptr);
    const QList<CryoRelayTile *> &tiles() const { return _tiles; }

private:
    void _refresh();

    ModbusService &_service;
    QGridLayout *_grid;
    QList<RelayState> _shown;
    QList<CryoRelayTile *> _tiles;
};

} // namespace keldra
