/*
 * Floats a label over its host: showText() styles, places and shows it, then a timer hides it,
 * while an event filter on the host keeps it in position when the host is resized.
 */
#include "widgets/transient_message.h"

#include "shell/theme.h"

#include <QAccessible>
#include <QEvent>
#include <QTimer>

namespace keldra {

TransientMessage::TransientMessage(QWidget *host) : QLabel(host) {
    setObjectName(QStringLiteral("transientMessage"));
    setFont(uiFont(13, QFont::Medium));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    // Clicks pass through to whatever the message covers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    host->installEventFilter(this);
}

void TransientMessage::showText(const QString &text, const QColor &colour, int ms) {
    setText(text);
    setAccessibleName(text);
    setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 10px 16px;")
                      .arg(colour.darker(135).name(), QStringLiteral("white")));
    // Placed after the text and style are set, since both decide the height.
    _place();
    raise();
    show();
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    // Each timer remembers its message's number. If a second message comes at 3 s, the first one's
    // timer at 4 s finds a newer number and leaves it showing.
    const int serial = ++_serial;
    QTimer::singleShot(ms, this, [this, serial] {
        if (serial == _serial)
            hide();
    });
}

QString TransientMessage::current() const { return isVisible() ? text() : QString(); }

bool TransientMessage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parent() && event->type() == QEvent::Resize && isVisible())
        _place();
    return QLabel::eventFilter(watched, event);
}

void TransientMessage::_place() {
    auto *host = parentWidget();
    // A host 400 wide gives 368, one 800 wide gives 520. The width is fixed first so that
    // adjustSize() finds the height of the wrapped text.
    const int w = qMax(200, qMin(host->width() - 32, 520));
    setFixedWidth(w);
    adjustSize();
    move((host->width() - width()) / 2, host->height() - height() - 24);
}

} // namespace keldra
