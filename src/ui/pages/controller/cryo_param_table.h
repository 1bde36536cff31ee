#pragma once
// The first few writable parameters of the connected controller that have been read, with their
// register, range and value; a placeholder line while there are none.

#include "widgets/components.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

class QLabel;

namespace keldra {

class ModbusService;

class CryoParamTable : public CryoPanel {
    Q_OBJECT
public:
    static constexpr int maxRows = 8;
    // Rows that newly appear are shown this many per pass of the event loop.
    static constexpr int rowsPerPass = 2;

    explicit CryoParamTable(ModbusService &service, QWidget *parent = nullptr);

    // The rows shown now: code, name, register · range, value.
    QList<QStringList> rows() const;
    // The placeholder line, empty while rows are shown.
    QString placeholder() const;

private:
    class Row;
    void _refresh();

    ModbusService &_service;
    QWidget *_header;
    QList<Row *> _rows;
    qsizetype _showing = 0; // rows shown now, the first ones
    QLabel *_placeholder;
    // Brings in the rows still to be shown, a few per pass of the loop.
    QTimer _more;
};

} // namespace keldra
