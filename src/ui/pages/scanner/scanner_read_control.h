#pragma once
// The switch of continuous reading at the top of the scanner and meter pages: an outlined
// button ("Stop" in amber while polling runs, "Read Cont" in accent while stopped) and a line
// that says whether the values are live or left from the last read.

#include <QWidget>

class QLabel;
class QPushButton;

namespace keldra {

class ModbusService;

class ScannerReadControl : public QWidget {
    Q_OBJECT
public:
    explicit ScannerReadControl(ModbusService &service, QWidget *parent = nullptr);

    QPushButton *button() const { return _button; }
    QString text() const;

private:
    void _refresh();

    ModbusService &_service;
    QPushButton *_button;
    QLabel *_text;
    // What the widgets show now, so that a notification that changes nothing touches nothing.
    int _shown = -1;
};

} // namespace keldra
