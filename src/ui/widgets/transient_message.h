#pragma once
// A one-line message that floats over the bottom of a widget for a few seconds (a write that
// landed, a scan that failed). Screen readers hear it: it is a real label announced as an alert.

#include <QColor>
#include <QLabel>

namespace keldra {

class TransientMessage : public QLabel {
    Q_OBJECT
public:
    explicit TransientMessage(QWidget *host);
    // Shows text on the colour for `ms` milliseconds (a later message replaces it).
    void showText(const QString &text, const QColor &colour, int ms = 4000);
    // The text on screen, empty when none.
    QString current() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _place();
    int _serial = 0;
};

} // namespace keldra
