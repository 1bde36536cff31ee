/*
 * Shows and flips the service's continuous reading. A click only asks the service for the opposite
 * state; the button and the text change when _refresh reads that state back. The last state drawn
 * is kept as one number, which lets a refresh without news end early.
 */
#include "pages/scanner/scanner_read_control.h"

#include "bus/modbus_service.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/icons.h"
#include "widgets/shown_refresh.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace keldra {

ScannerReadControl::ScannerReadControl(ModbusService &service, QWidget *parent) : QWidget(parent), _service(service) {
    setObjectName(QStringLiteral("scannerReadControl"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    _button = new QPushButton(this);
    _button->setObjectName(QStringLiteral("readControlButton"));
    _button->setProperty("outlined", true);
    _button->setIconSize(QSize(18, 18));
    _button->setCursor(Qt::PointingHandCursor);
    _button->setMinimumHeight(36);
    // Enter presses a focused button on pages too, not only in dialogs.
    _button->setAutoDefault(true);
    // The new state is worked out from the service at the time of the click, not from the button's
    // text.
    connect(_button, &QPushButton::clicked, this, [this] { _service.setContinuousRead(!_service.continuousRead()); });
    _text = makeLabel(QString(), uiFont(13), colors::muted(), this);
    _text->setObjectName(QStringLiteral("readControlText"));
    _text->setWordWrap(true);
    row->addWidget(_button, 0, Qt::AlignVCenter);
    row->addWidget(_text, 1, Qt::AlignVCenter);
    redrawWhileShown(_service, this, [this] { _refresh(); });
    _refresh();
}

QString ScannerReadControl::text() const { return _text->text(); }

void ScannerReadControl::_refresh() {
    const bool on = _service.continuousRead();
    // The period is part of the text, so it is part of what was shown.
    const int shown = on ? _service.pollSeconds() + 1 : 0;
    // Stopped is 0 and a period of 2 s is 3; the added 1 keeps a period of 0 s apart from stopped.
    // The initial -1 matches neither, so the first call draws.
    if (shown == _shown)
        return;
    _shown = shown;
    const QColor colour = on ? colors::warmAmber() : colors::accent();
    _button->setText(on ? QStringLiteral("Stop") : QStringLiteral("Read Cont"));
    _button->setIcon(glyphIcon(on ? Glyph::stop : Glyph::play, colour, 18));
    _button->setToolTip(on ? QStringLiteral("Stop reading continuously") : QStringLiteral("Read continuously"));
    // One colour drives the text, the border and the hover fill. The three values go in with a
    // single arg() call, and %1 is used twice.
    _button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border-color: %2; }"
                                          "QPushButton:hover { background: %3; }"
                                          "QPushButton:focus { border-color: %1; }")
                               .arg(colour.name(), css(withOpacity(colour, 0.5)), css(withOpacity(colour, 0.1))));
    _text->setText(on ? QStringLiteral("Reading continuously, every %1 s").arg(_service.pollSeconds())
                      : QStringLiteral("Reading stopped — values are from the last read"));
}

} // namespace keldra
