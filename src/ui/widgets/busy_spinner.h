#pragma once
// The small turning arc shown while something waits (a group read, a row's read before its
// dialog, a write, a pack sync). It turns only while it is on screen.

#include <QTimer>
#include <QWidget>

namespace keldra {

class BusySpinner : public QWidget {
    Q_OBJECT
public:
    // The name is what a screen reader says while it is shown ("Reading", "Writing", "Syncing").
    explicit BusySpinner(int size, const QString &name, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {_size, _size}; }
    void setColour(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int _size;
    int _angle = 0;
    QColor _colour;
    QTimer _timer;
};

} // namespace keldra
