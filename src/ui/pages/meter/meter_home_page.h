#pragma once
// The meter's home tab: the reading control, six cards of live measurements in one to three
// columns by window width, and a note on where the values come from.

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace keldra {

class KvRow;
class ModbusService;
class ScannerReadControl;
class SectionCard;

class MeterHomePage : public QWidget {
    Q_OBJECT
public:
    explicit MeterHomePage(ModbusService &service, QWidget *parent = nullptr);

    ScannerReadControl *readControl() const { return _control; }
    int columns() const { return _columns; }
    const QList<SectionCard *> &cards() const { return _cards; }
    // The titles of the cards in each shown column, top to bottom.
    QList<QStringList> columnTitles() const;
    // Row by card title and label (the first match).
    KvRow *row(const QString &card, const QString &label) const;
    QString note() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _refresh();
    void _arrange();

    ModbusService &_service;
    ScannerReadControl *_control;
    QHBoxLayout *_columnRow;
    QList<QVBoxLayout *> _columnLayouts;
    QList<SectionCard *> _cards;
    // One list of rows per card, in the order of meterCards().
    QList<QList<KvRow *>> _rows;
    QLabel *_note;
    int _columns = 0;
};

} // namespace keldra
