#pragma once
// The meter's setup tab: the reading control, the four setup groups, how the meter is being read
// (input offset, float order, run-hour position and the raw counter words) and the reset group.

#include "shell/navigator.h"

#include <QList>
#include <QWidget>

namespace keldra {

class EntryRow;
class KvRow;
class RawWordsRow;
class ScannerReadControl;

// The setup groups in order, and the reset group.
QList<ParamGroup> meterSetupGroups();
ParamGroup meterResetGroup();

class MeterSetPage : public QWidget {
    Q_OBJECT
public:
    explicit MeterSetPage(PageContext &ctx, QWidget *parent = nullptr);

    ScannerReadControl *readControl() const { return _control; }
    const QList<EntryRow *> &groupRows() const { return _groups; }
    EntryRow *resetRow() const { return _reset; }
    // Value of a row of "How this meter is being read" by its label.
    QString readingValue(const QString &label) const;
    const QList<RawWordsRow *> &rawRows() const { return _raw; }

private:
    void _refresh();

    PageContext &_ctx;
    ScannerReadControl *_control;
    QList<EntryRow *> _groups;
    KvRow *_from;
    KvRow *_order;
    KvRow *_orderFrom;
    KvRow *_runHourFrom;
    QList<RawWordsRow *> _raw; // seven counters, then the run hour
    EntryRow *_reset;
};

} // namespace keldra
