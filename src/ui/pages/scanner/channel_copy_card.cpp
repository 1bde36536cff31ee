/*
 * Lets the user pick one scanner channel and a set of others, asks for confirmation, and has the
 * service write the settings of the first over the rest. The choice, the busy flag and the last
 * outcome live in members, and _refresh derives the look of the widgets from them, so a change
 * sets the members first and then calls it. A copy goes from requestCopy through the message box
 * to _start, which awaits runCopy and stores either a report or an error. Two rules hold
 * throughout: the source is never among the targets, and the choice cannot change while a copy
 * runs.
 */
#include "pages/scanner/channel_copy_card.h"

#include "bus/modbus_rtu.h"
#include "bus/modbus_service.h"
#include "catalogue/scanner.h"
#include "shell/theme.h"
#include "widgets/icons.h"
#include "widgets/shown_refresh.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace keldra {

namespace {

// Holds a report when the service finished its run, even one in which some channels failed, and
// otherwise the error text. The card tells the two apart by the report, not by whether the text is
// empty.
struct CopyOutcome {
    std::optional<ChannelCopyReport> report;
    QString error;
};

// Runs on the service, which lives for the whole run; the card hears the outcome only while it
// exists.
// The awaited report is stored in a named variable first: g++ 12 destroys a temporary twice when a
// co_await sits inside a braced initialiser.
QCoro::Task<CopyOutcome> runCopy(ModbusService &service, int source, QList<int> targets) {
    // Both kinds of exception end as text in the outcome instead of leaving the coroutine. The
    // card's continuation therefore still runs after a failure and can clear its busy flag.
    CopyOutcome outcome;
    try {
        ChannelCopyReport report = co_await service.copyChannelParameters(source, std::move(targets));
        outcome.report = std::move(report);
    } catch (const ModbusException &e) {
        outcome.error = e.message();
    } catch (const std::exception &e) {
        outcome.error = QString::fromUtf8(e.what());
    }
    co_return outcome;
}

// Draws one frame of 18 by 18 logical pixels on 36 by 36 real ones, so that it stays sharp on
// dense screens.
QPixmap spinnerPixmap(int angle, const QColor &colour) {
    const qreal ratio = 2.0;
    QPixmap pixmap(qRound(18 * ratio), qRound(18 * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise. The minus sign makes a growing
    // angle turn clockwise, and the span of 270 degrees leaves a quarter open, which makes the
    // turning visible.
    painter.drawArc(QRectF(3, 3, 12, 12), -angle * 16, 270 * 16);
    return pixmap;
}

// A check box drawn to be seen on the dark card: the theme's indicator is near black on it.
class ChannelCheckBox : public QCheckBox {
public:
    ChannelCheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent) {}

protected:
    // Replaces the base painting entirely, so text, tick and focus frame are drawn here as well.
    // The rectangles still come from the style, which keeps the drawing in line with the area the
    // base class reacts to.
    void paintEvent(QPaintEvent *) override {
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
        const QRect contents = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(indicator).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool on = isChecked();
        // Being disabled is tested first, so a ticked box during a copy loses its accent colour
        // but keeps its tick.
        const QColor edge = !isEnabled() ? colors::line() : on ? colors::accent() : colors::muted();
        painter.setPen(QPen(edge, hasFocus() ? 2 : 1));
        painter.setBrush(on ? (isEnabled() ? colors::accent() : colors::muted()) : QColor(0x0A, 0x0E, 0x14));
        painter.drawRoundedRect(box, 4, 4);
        if (on)
            painter.drawPixmap(indicator, glyphPixmap(Glyph::checkPlain, QColor(0x06, 0x16, 0x1A), indicator.width()));
        painter.setPen(isEnabled() ? colors::text() : colors::muted());
        painter.setFont(font());
        painter.drawText(contents, Qt::AlignLeft | Qt::AlignVCenter, text());
        if (hasFocus()) {
            painter.setPen(QPen(withOpacity(colors::accent(), 0.6), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }
    }
};

QPushButton *smallButton(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setProperty("outlined", true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(true); // Enter presses it when focused
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 12px; font-size: 12px; border-radius: 8px; }"));
    return button;
}

} // namespace

QString channelCopyIntro(int settings) {
    return QStringLiteral("Writes the %1 settings of one channel onto the channels you pick. The process value and "
                          "the clip status are readings, not settings, so they stay as they are.")
        .arg(settings);
}

// Gives "Copy to 1 channel" for one target, and "Copy to 0 channels" or "Copy to 3 channels"
// otherwise. While busy, the number is left out.
QString channelCopyButtonText(bool busy, int targets) {
    if (busy)
        return QStringLiteral("Copying…");
    return QStringLiteral("Copy to %1 channel").arg(targets) + (targets == 1 ? QString() : QStringLiteral("s"));
}

QString channelCopyConfirmText(int settings, int source, const QList<int> &targets) {
    // The list of channels is appended after both arg() calls, so its text is never searched for
    // place markers.
    return QStringLiteral("The %1 writable parameters of channel %2 will be written over ").arg(settings).arg(source) +
           channelList(targets) +
           QStringLiteral(", and whatever those channels hold now will be lost. The process value and the clip status "
                          "are the instrument's own readings, so they are not copied.");
}

ChannelCopyCard::ChannelCopyCard(ModbusService &service, QWidget *parent)
    : SectionCard(QStringLiteral("Copy Channel Parameters"), nullptr, nullptr, parent), _service(service) {
    setObjectName(QStringLiteral("channelCopyCard"));

    _intro = makeLabel(QString(), uiFont(13), colors::grey(), this);
    _intro->setObjectName(QStringLiteral("copyIntro"));
    _intro->setWordWrap(true);
    body()->addWidget(_intro);

    auto *sourceColumn = new QVBoxLayout;
    sourceColumn->setSpacing(6);
    auto *sourceCaption = makeLabel(QStringLiteral("Copy from channel"), uiFont(12), colors::muted(), this);
    _sourceBox = new QComboBox(this);
    _sourceBox->setObjectName(QStringLiteral("copySource"));
    _sourceBox->setMinimumHeight(36);
    _sourceBox->setMinimumWidth(200);
    _sourceBox->setMaximumWidth(280);
    _sourceBox->setCursor(Qt::PointingHandCursor);
    _sourceBox->setAccessibleName(QStringLiteral("Copy from channel"));
    // Channels go in from 1 upwards, so channel n sits at index n - 1, which _refresh relies on.
    // The number is stored as item data for the way back.
    for (int n = 1; n <= scannerChannelCount; ++n)
        _sourceBox->addItem(QStringLiteral("Channel %1").arg(n), n);
    sourceCaption->setBuddy(_sourceBox);
    // activated fires on the user's choice and not on setCurrentIndex, so _refresh can set the box
    // without calling setSource again.
    connect(_sourceBox, &QComboBox::activated, this, [this](int index) { setSource(_sourceBox->itemData(index).toInt()); });
    sourceColumn->addWidget(sourceCaption);
    sourceColumn->addWidget(_sourceBox, 0, Qt::AlignLeft);
    body()->addLayout(sourceColumn);

    auto *targetsHeader = new QHBoxLayout;
    targetsHeader->setSpacing(8);
    // The caption wraps so that the row with its two buttons fits a 360-px window.
    auto *targetsCaption = new CryoLabel(QStringLiteral("Copy to channels"), this);
    targetsCaption->setWordWrap(true);
    targetsHeader->addWidget(targetsCaption, 1);
    _selectAll = smallButton(QStringLiteral("Select all"), this);
    _selectAll->setObjectName(QStringLiteral("copySelectAll"));
    _clearAll = smallButton(QStringLiteral("Clear all"), this);
    _clearAll->setObjectName(QStringLiteral("copyClearAll"));
    connect(_selectAll, &QPushButton::clicked, this, &ChannelCopyCard::selectAll);
    connect(_clearAll, &QPushButton::clicked, this, &ChannelCopyCard::clearAll);
    targetsHeader->addWidget(_selectAll);
    targetsHeader->addWidget(_clearAll);
    body()->addLayout(targetsHeader);

    // Four boxes to a row fit a 360-px window only this close together.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(8);
    for (int n = 1; n <= scannerChannelCount; ++n) {
        auto *box = new ChannelCheckBox(QStringLiteral("CH%1").arg(n), this);
        box->setObjectName(QStringLiteral("copyTarget%1").arg(n));
        box->setCursor(Qt::PointingHandCursor);
        // clicked, unlike toggled, is not sent by setChecked, so _refresh can tick boxes without
        // coming back to setTarget.
        connect(box, &QCheckBox::clicked, this, [this, n](bool on) { setTarget(n, on); });
        // Four to a row: channel 4 lands in row 0, column 3 and channel 5 in row 1, column 0.
        grid->addWidget(box, (n - 1) / 4, (n - 1) % 4);
        // Index i holds channel i + 1, and _refresh counts on that order.
        _boxes.append(box);
    }
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    body()->addLayout(grid);

    _copy = new QPushButton(this);
    _copy->setObjectName(QStringLiteral("copyButton"));
    _copy->setIconSize(QSize(18, 18));
    _copy->setCursor(Qt::PointingHandCursor);
    _copy->setMinimumHeight(38);
    _copy->setAutoDefault(true);
    connect(_copy, &QPushButton::clicked, this, &ChannelCopyCard::requestCopy);
    body()->addWidget(_copy, 0, Qt::AlignLeft);

    _offline = makeLabel(QStringLiteral("Connect to the scanner to copy."), uiFont(12.5), colors::muted(), this);
    _offline->setObjectName(QStringLiteral("copyOffline"));
    body()->addWidget(_offline);

    _outcomeRow = new QWidget(this);
    auto *outcome = new QHBoxLayout(_outcomeRow);
    outcome->setContentsMargins(0, 0, 0, 0);
    outcome->setSpacing(10);
    _outcomeIcon = new QLabel(_outcomeRow);
    _outcomeIcon->setFixedSize(20, 20);
    _outcome = makeLabel(QString(), uiFont(13), colors::text(), _outcomeRow);
    _outcome->setObjectName(QStringLiteral("copyOutcome"));
    _outcome->setWordWrap(true);
    _outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outcome->addWidget(_outcomeIcon, 0, Qt::AlignTop);
    outcome->addWidget(_outcome, 1);
    body()->addWidget(_outcomeRow);

    // Dark on the accent button; muted while the button is disabled.
    _copyIcon.addPixmap(glyphPixmap(Glyph::copy, QColor(0x06, 0x16, 0x1A), 18), QIcon::Normal);
    _copyIcon.addPixmap(glyphPixmap(Glyph::copy, colors::muted(), 18), QIcon::Disabled);

    _spinner = new QTimer(this);
    // With steps of 30 degrees a full turn takes 12 ticks, or 960 ms.
    _spinner->setInterval(80);
    connect(_spinner, &QTimer::timeout, this, &ChannelCopyCard::_spin);

    // The parent is handed over as well because _refresh can hide the card itself, so the card's
    // own visibility does not tell whether its page is on screen.
    redrawWhileShown(_service, this, [this] { _refresh(); }, parentWidget());
    _refresh();
}

// Sorted, so the confirmation names the channels in rising order and the copy is given them in
// that same order.
QList<int> ChannelCopyCard::targets() const {
    QList<int> list(_targets.cbegin(), _targets.cend());
    std::sort(list.begin(), list.end());
    return list;
}

// Null while no confirmation is open.
QMessageBox *ChannelCopyCard::confirmation() const { return _confirm.data(); }

// Worked out anew on each call, as the parameters depend on the source channel and on the
// service's current model.
int ChannelCopyCard::settingCount() const {
    return int(scannerCopyParams(_service.registry(), _source, _service.dashboard().model).size());
}

// Ignored during a copy and for numbers outside 1 to scannerChannelCount.
void ChannelCopyCard::setSource(int channel) {
    if (_busy || channel < 1 || channel > scannerChannelCount)
        return;
    _source = channel;
    // Keeps a channel from being copied onto itself. With targets 2 and 3, choosing 3 as the
    // source leaves 2; the former source is not added in its place.
    _targets.remove(channel);
    _changed();
}

// The source is refused here too, so the rule holds for callers that do not go through the
// disabled box.
void ChannelCopyCard::setTarget(int channel, bool on) {
    if (_busy || channel < 1 || channel > scannerChannelCount || channel == _source)
        return;
    if (on)
        _targets.insert(channel);
    else
        _targets.remove(channel);
    _changed();
}

void ChannelCopyCard::selectAll() {
    if (_busy)
        return;
    // Adds to the set without clearing it first; no former source can be left over wrongly, since
    // whatever is not the source now belongs in it.
    for (int n = 1; n <= scannerChannelCount; ++n)
        if (n != _source)
            _targets.insert(n);
    _changed();
}

void ChannelCopyCard::clearAll() {
    if (_busy)
        return;
    _targets.clear();
    _changed();
}

// A new choice makes the last outcome stale.
void ChannelCopyCard::_changed() {
    _report.reset();
    _error.reset();
    _refresh();
}

// Checks again what the button's enabled state already expresses, because the method can be called
// directly and the link can change between two refreshes. An open confirmation also stops it, so
// there is one box at a time.
void ChannelCopyCard::requestCopy() {
    const bool connected = _service.state() == LinkState::connected;
    if (_busy || _targets.isEmpty() || !connected || _confirm)
        return;
    // The copy would be refused anyway: say why at once instead of asking first.
    if (_service.readOnly()) {
        _report.reset();
        _error = ModbusService::readOnlyMessage();
        _refresh();
        return;
    }
    // What the confirmation names is what is copied, whatever changes while it is open.
    const int source = _source;
    const QList<int> chosen = targets();
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Overwrite these channels?"),
                                channelCopyConfirmText(settingCount(), source, chosen), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("copyConfirmation"));
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *copy = box->addButton(QStringLiteral("Copy"), QMessageBox::AcceptRole);
    // Overwriting is the step to think twice about: Enter and Escape both keep the channels.
    box->setDefaultButton(cancel);
    // Set explicitly, so that Escape and the window's close button count as Cancel and not as a
    // choice left to Qt.
    box->setEscapeButton(cancel);
    // Source and targets are captured by value, so a later change of the card's choice does not
    // reach the copy.
    connect(box, &QMessageBox::buttonClicked, this, [this, copy, source, chosen](QAbstractButton *clicked) {
        if (clicked == copy)
            _start(source, chosen);
    });
    // However it closes (a button, Escape, the window's close button), it goes.
    connect(box, &QDialog::finished, this, [this, box] {
        // Cleared before _refresh, which keeps the copy button disabled as long as a confirmation
        // is set.
        _confirm.clear();
        // The box is still sending this signal, so it must not be deleted on the spot.
        box->deleteLater();
        _refresh();
    });
    // Stored before the refresh and the opening, so the copy button is already disabled when the
    // box appears.
    _confirm = box;
    _refresh();
    // open() returns at once and leaves the event loop running, hence the answer comes through the
    // signals connected above.
    box->open();
}

// Takes the confirmed channels as arguments and leaves the members _source and _targets alone, so
// the boxes stay ticked after the copy.
void ChannelCopyCard::_start(int source, QList<int> chosen) {
    if (_busy)
        return;
    _busy = true;
    // The outcome of the last run goes away now, or it would stand beside the spinner as if it
    // belonged to this one.
    _report.reset();
    _error.reset();
    _spinner->start();
    _refresh();
    // Draws the first frame at once; the timer would bring it only after 80 ms, with the copy icon
    // showing until then.
    _spin();
    QCoro::connect(runCopy(_service, source, std::move(chosen)), this, [this](CopyOutcome outcome) {
        // Busy flag and timer are both ended before _refresh, which puts the copy icon back only
        // when idle; a later tick would draw over it.
        _busy = false;
        _spinner->stop();
        _report = std::move(outcome.report);
        // Exactly one of the two is set after a run, since _start emptied both.
        if (!_report)
            _error = outcome.error;
        _refresh();
    });
}

void ChannelCopyCard::_spin() {
    _spinAngle = (_spinAngle + 30) % 360;
    QIcon icon;
    const QPixmap frame = spinnerPixmap(_spinAngle, colors::muted());
    // The same frame serves both modes. The button is disabled during a copy, and without a pixmap
    // of its own for that mode Qt would derive a greyed one.
    icon.addPixmap(frame, QIcon::Normal);
    icon.addPixmap(frame, QIcon::Disabled);
    _copy->setIcon(icon);
}

// Safe to repeat at any moment, also in the middle of a copy: it reads the state and changes none
// of the choice, the busy flag or the outcome.
void ChannelCopyCard::_refresh() {
    const DashboardData &d = _service.dashboard();
    // The whole card goes for a model that is not a scanner, while its choice is kept.
    setVisible(d.isScanner());
    const bool connected = _service.state() == LinkState::connected;
    const int settings = settingCount();

    _intro->setText(channelCopyIntro(settings));
    _sourceBox->setCurrentIndex(_source - 1);
    _sourceBox->setEnabled(!_busy);
    _selectAll->setEnabled(!_busy);
    _clearAll->setEnabled(!_busy && !_targets.isEmpty());
    for (int i = 0; i < _boxes.size(); ++i) {
        QCheckBox *box = _boxes[i];
        const int n = i + 1;
        const bool isSource = n == _source;
        box->setText(isSource ? QStringLiteral("CH%1 · from").arg(n) : QStringLiteral("CH%1").arg(n));
        // The source is never in the set, so its box is shown without a tick and, by the next
        // line, cannot be given one.
        box->setChecked(_targets.contains(n));
        box->setEnabled(!isSource && !_busy);
        box->setAccessibleDescription(isSource ? QStringLiteral("the channel copied from") : QString());
    }

    _copy->setText(channelCopyButtonText(_busy, int(_targets.size())));
    // A refresh caused by the service during a copy would otherwise replace the spinner's frame
    // with the copy icon.
    if (!_busy)
        _copy->setIcon(_copyIcon);
    // An open confirmation blocks the button too, so the button and the guard in requestCopy
    // agree.
    _copy->setEnabled(!_targets.isEmpty() && !_busy && connected && !_confirm);
    _offline->setVisible(!connected);

    // With neither an error nor a report the old text stays in the label, and the row is hidden at
    // the end.
    if (_error) {
        _outcomeColour = colors::alarmRed();
        _outcome->setText(*_error);
        _outcomeIcon->setPixmap(glyphPixmap(Glyph::error, _outcomeColour, 20));
        _outcomeIcon->setAccessibleName(QStringLiteral("Error"));
    } else if (_report) {
        const bool ok = _report->ok();
        // Green when the report is ok, red when nothing was copied, amber in between: a run that
        // is not ok with 2 channels copied shows amber and the warning sign.
        _outcomeColour = ok ? colors::okGreen() : _report->copied == 0 ? colors::alarmRed() : colors::warmAmber();
        _outcome->setText(_report->summary());
        _outcomeIcon->setPixmap(glyphPixmap(ok ? Glyph::check : Glyph::warning, _outcomeColour, 20));
        _outcomeIcon->setAccessibleName(ok ? QStringLiteral("Done") : QStringLiteral("Warning"));
    }
    if (_error || _report)
        setLabelColour(_outcome, _outcomeColour);
    _outcomeRow->setVisible(_error || _report);
}

} // namespace keldra
