#pragma once
// A small boxed alarm caption ("A1", "A2"): lit in alarm red, otherwise muted. Painted, so it
// carries its caption and state for the accessibility interface.

#include <QString>
#include <QWidget>

namespace keldra {

class AlarmLamp : public QWidget {
    Q_OBJECT
public:
    explicit AlarmLamp(const QString &label, bool on = false, QWidget *parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return _on; }
    QString label() const { return _label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _describe();
    QString _label;
    bool _on = false;
};

} // namespace keldra
