/*
 * Lets the user compose a set point in steps, writes it to the controller and shows what the
 * device then holds. Three pieces of state drive the page: the composed value with the identity of
 * its device, the value held after the last write, and a busy flag that blocks stepping and a
 * second write. Stepping changes the composed value, applying starts an asynchronous write, and
 * its outcome or later poll cycles settle which value counts as current. Each change ends in the
 * refresh, which first drops values that no longer apply and then redraws.
 */
#include "pages/controller/controller_set_page.h"

#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "pages/controller/controller_display.h"
#include "pages/controller/controller_widgets.h"
#include "pages/controller/switches_card.h"
#include "shell/navigator.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/icons.h"
#include "widgets/relay_strip.h"
#include "widgets/shown_refresh.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

namespace keldra {

namespace {

const QColor failureRed(0xFF, 0x6B, 0x6B);

// With an error set, the result is a default one and must not be read; the error is tested first.
struct SetpointOutcome {
    std::optional<QString> error;
    WriteResult result;
};

// Writes the set point to the device it was composed for; the service reads it back. The service
// lives for the whole run; the page hears the outcome through QCoro::connect, only while it still exists.
QCoro::Task<SetpointOutcome> writeSetpoint(ModbusService &service, DeviceIdentity target, ParamDef def, double value) {
    try {
        // Awaited on a line of its own: g++ 12 destroys a result awaited inside a braced
        // initialiser too early, which a result holding a text turns into a read of freed memory.
        WriteResult result = co_await service.writeParam(target, def, value);
        co_return SetpointOutcome{std::nullopt, std::move(result)};
    } catch (const ModbusException &e) {
        co_return SetpointOutcome{e.message(), {}};
    } catch (const std::exception &e) {
        co_return SetpointOutcome{QString::fromUtf8(e.what()), {}};
    }
}

// The button shows only an icon, so the name serves as both tooltip and accessible name. Held
// down, it repeats after 450 ms and then every 120 ms: at 450, 570, 690, 810 and 930 ms within the
// first second.
QToolButton *stepButton(Glyph glyph, const QString &name, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setIcon(glyphIcon(glyph, colors::text(), 26));
    button->setIconSize(QSize(26, 26));
    button->setFixedSize(64, 56);
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(450);
    button->setAutoRepeatInterval(120);
    // name() drops the alpha channel, so the translucent border colour goes through css() instead.
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 14px; }"
                       "QToolButton:hover { border-color: %3; }"
                       "QToolButton:focus { border-color: %3; }"
                       "QToolButton:disabled { background: transparent; }")
            .arg(QColor(0x14, 0x1B, 0x25).name(), colors::line().name(), css(withOpacity(colors::accent(), 0.6))));
    return button;
}

// Keeps a composed value on the step's grid, away from binary fractions such as 4.6000000000000005.
double onGrid(double value, double step) {
    // The first rounding picks the grid point, the second removes the error of the multiplication.
    // From 4.5 with step 0.1, one step up gives 46 steps and then exactly the double nearest 4.6.
    // The second rounding also limits results to tenths, so a finer step would not survive it.
    const double tenths = std::round(value / step) * step;
    return std::round(tenths * 10.0) / 10.0;
}

} // namespace

ControllerSetPage::ControllerSetPage(PageContext &ctx, QWidget *parent) : QWidget(parent), _ctx(ctx) {
    setObjectName(QStringLiteral("controllerSetPage"));
    const PageColumn page = centredPageColumn(this, 760, QMargins(16, 20, 16, 28), 14);
    QWidget *content = page.content;
    QVBoxLayout *column = page.column;

    // The set point being composed.
    auto *card = new CryoPanel(nullptr, 22, true, content);
    card->setObjectName(QStringLiteral("setpointCard"));
    card->body()->setSpacing(14);
    _caption = makeLabel(QStringLiteral("TEMPERATURE SETPOINT"), uiFont(11, QFont::Bold, 1.4), colors::muted(), card);
    _caption->setAlignment(Qt::AlignHCenter);
    card->body()->addWidget(_caption);
    QFont figureFont = monoFont(56, QFont::Bold);
    _figure = new FitFigure(figureFont, card);
    _figure->setObjectName(QStringLiteral("setpointFigure"));
    _figure->setAlignment(Qt::AlignHCenter);
    card->body()->addWidget(_figure);

    auto *steps = new QHBoxLayout;
    steps->setSpacing(18);
    steps->addStretch(1);
    _minus = stepButton(Glyph::minus, QStringLiteral("Lower set point"), card);
    _minus->setObjectName(QStringLiteral("stepDown"));
    _plus = stepButton(Glyph::plus, QStringLiteral("Raise set point"), card);
    _plus->setObjectName(QStringLiteral("stepUp"));
    connect(_minus, &QToolButton::clicked, this, [this] { step(-1); });
    connect(_plus, &QToolButton::clicked, this, [this] { step(1); });
    steps->addWidget(_minus);
    steps->addWidget(_plus);
    steps->addStretch(1);
    card->body()->addLayout(steps);

    auto *limits = new QHBoxLayout;
    _min = makeLabel(QString(), monoFont(12), colors::muted(), card);
    _min->setObjectName(QStringLiteral("setpointMin"));
    _max = makeLabel(QString(), monoFont(12), colors::muted(), card);
    _max->setObjectName(QStringLiteral("setpointMax"));
    limits->addWidget(_min);
    limits->addStretch(1);
    limits->addWidget(_max);
    card->body()->addLayout(limits);

    _apply = new QPushButton(card);
    _apply->setObjectName(QStringLiteral("applySetpoint"));
    _apply->setMinimumHeight(44);
    _apply->setCursor(Qt::PointingHandCursor);
    _apply->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: #1A1204; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:focus { border: 2px solid %3; }")
            .arg(colors::warmAmber().name(), colors::warmAmber().lighter(112).name(), colors::text().name()));
    connect(_apply, &QPushButton::clicked, this, &ControllerSetPage::apply);
    card->body()->addWidget(_apply);
    _progress = new ProgressArc(28, colors::warmAmber(), card);
    _progress->setAccessibleName(QStringLiteral("Writing set point"));
    card->body()->addWidget(_progress, 0, Qt::AlignHCenter);
    column->addWidget(card);

    // What the device holds now.
    auto *values = new CryoPanel(nullptr, 18, false, content);
    values->setObjectName(QStringLiteral("currentValues"));
    _current = new KvRow(QStringLiteral("Current Setpoint"), QString(), colors::accent(), values);
    _room = new KvRow(QStringLiteral("Room Temperature"), QString(), std::nullopt, values);
    _differential = new KvRow(QStringLiteral("Differential"), QString(), std::nullopt, values);
    values->body()->addWidget(_current);
    values->body()->addWidget(_room);
    values->body()->addWidget(_differential);
    column->addWidget(values);

    _strip = new RelayStrip(content);
    column->addWidget(_strip);
    _switches = new SwitchesCard(_ctx.service, content);
    column->addWidget(_switches);
    column->addStretch(1);

    redrawWhileShown(_ctx.service, this, [this] { _refresh(); });
    // After a write the held value stands in for the polled one until the device catches up. Say
    // 4.6 was written at resolution 0.1: a poll reporting 4.6 ends this at once, while one still
    // reporting 4.5 is 0.1 away, more than the 0.05 allowed, and is ignored the first time. A
    // second such poll ends it anyway and 4.5 is shown.
    connect(&_ctx.service, &ModbusService::pollCycleFinished, this, [this] {
        if (!_written)
            return;
        const DashboardData &d = _ctx.service.dashboard();
        ++_pollsSinceWrite;
        // The device's own report takes over once it agrees, or after a full cycle that began later.
        if ((d.setpoint && std::abs(*d.setpoint - *_written) < d.tempScale / 2) || _pollsSinceWrite >= 2) {
            _written.reset();
            _refresh();
        }
    });
    _refresh();
}

// The value held after the last write wins over the dashboard, which may still carry the reading
// from before it.
std::optional<double> ControllerSetPage::setpoint() const {
    return _written ? _written : _ctx.service.dashboard().setpoint;
}

// Half a step is the tolerance, so binary fractions do not count as a change. At resolution 0.1,
// 4.6 against 4.5 is dirty; stepping back to 4.5 is not, although a composed value still exists.
// With no current value, any composed one is dirty.
bool ControllerSetPage::isDirty() const {
    if (!_pending)
        return false;
    const auto current = setpoint();
    return !current || std::abs(*_pending - *current) >= _ctx.service.dashboard().tempScale / 2;
}

QString ControllerSetPage::figureText() const { return _figure->text(); }
QString ControllerSetPage::minText() const { return _min->text(); }
QString ControllerSetPage::maxText() const { return _max->text(); }
QColor ControllerSetPage::figureColour() const { return isDirty() ? colors::warmAmber() : colors::accent(); }

void ControllerSetPage::step(int direction) {
    if (_busy || _ctx.service.state() != LinkState::connected)
        return;
    const DashboardData &d = _ctx.service.dashboard();
    // Steps add up on the composed value; the current set point is only the start. If neither is
    // known there is nothing to step from.
    const auto base = _pending ? _pending : setpoint();
    if (!base)
        return;
    // These limits apply when the controller reports none, and the refresh shows the same pair.
    const double low = d.minSetpoint.value_or(-50);
    const double high = d.maxSetpoint.value_or(150);
    // std::clamp requires its lower bound not to exceed the upper. If the device reports 10 as
    // minimum and 5 as maximum, both bounds become 5 and so does the result.
    _pending = std::clamp(onGrid(*base + direction * d.tempScale, d.tempScale), std::min(low, high), high);
    // Remembered with each step, so that the write and the refresh can tell which device the value
    // belongs to.
    _pendingFor = _ctx.service.identity();
    _refresh();
}

void ControllerSetPage::apply() {
    if (_busy || !_pending || !isDirty())
        return;
    const DashboardData &d = _ctx.service.dashboard();
    const auto def = _ctx.registry.param(d.model, _ctx.service.profile().setpointReg);
    if (!def) {
        // Silence here would look like success; the technician must know nothing was sent.
        _say(QStringLiteral("Write failed: this model has no set-point parameter"), failureRed);
        return;
    }
    // Set and drawn before the write starts, so Apply disappears and the step buttons are disabled
    // while it runs.
    _busy = true;
    _refresh();
    const double value = *_pending;
    // The target is the device the value was composed for, not whichever is connected by now. The
    // callback keeps its own copies of the value and the definition, since this function has
    // returned by the time it runs.
    QCoro::connect(writeSetpoint(_ctx.service, _pendingFor, *def, value), this, [this, def = *def, value](const SetpointOutcome &outcome) {
        _busy = false;
        if (outcome.error) {
            _say(QStringLiteral("Write failed: ") + *outcome.error, failureRed);
        } else {
            // What the controller reports is shown, whatever it is.
            _written = outcome.result.held;
            // Restarts the count of poll cycles after which the device's own report takes over.
            _pollsSinceWrite = 0;
            if (outcome.result.verified()) {
                // A newer composition made while writing stays; the one written is done.
                if (_pending && *_pending == value)
                    _pending.reset();
                _say(QStringLiteral("Setpoint written: ") + _ctx.service.fmtTemp(_written), colors::okGreen());
            } else {
                // Not held: the composed value stays, so the user sees it and can try again.
                const WriteResult &r = outcome.result;
                // A differing read-back is shown with the value the controller reported; any other
                // unverified result gets the service's own wording.
                _say(r.check == WriteCheck::differs
                         ? QStringLiteral("Written, but the controller reports ") + _ctx.service.fmtTemp(r.held)
                         : _ctx.service.unverifiedMessage(_ctx.service.effective(def), r),
                     colors::warmAmber());
            }
        }
        _refresh();
    });
}

void ControllerSetPage::_say(const QString &text, const QColor &colour) {
    _message = text;
    _messageColour = colour;
    _ctx.nav.showMessage(text, colour);
}

// Handled keys are accepted and go no further; the rest take the base class route, which lets the
// parent see them.
void ControllerSetPage::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Up:
        step(1);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Down:
        step(-1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter presses the focused button, so with focus on a step button it steps and does not
        // apply. Without a focused button inside the page it applies the composed value.
        if (auto *button = qobject_cast<QAbstractButton *>(focusWidget()); button && isAncestorOf(button))
            button->click();
        else
            apply();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ControllerSetPage::_refresh() {
    ModbusService &service = _ctx.service;
    const DashboardData &d = service.dashboard();
    // A value composed for one device never goes to another one.
    if (_pending && service.identity() != _pendingFor) {
        // The held value goes too, as it came from the earlier device. Both resets have to precede
        // the reads below, which derive the figure, its colour and the Apply button from these
        // members.
        _pending.reset();
        _written.reset();
    }
    if (service.state() != LinkState::connected)
        _written.reset();

    const bool connected = service.state() == LinkState::connected;
    const bool dirty = isDirty();
    // The large figure prefers the composed value, while the "Current Setpoint" row further down
    // leaves it out, so both can be compared before applying.
    const auto shown = _pending ? _pending : setpoint();
    _figure->setText(service.fmtTemp(shown));
    _figure->setColour(dirty ? colors::warmAmber() : colors::accent());
    _figure->setAccessibleName(QStringLiteral("Set point ") + spokenTemp(service.fmtTemp(shown)));
    _figure->setAccessibleDescription(dirty ? QStringLiteral("Not applied yet") : QString());
    _minus->setEnabled(connected && !_busy);
    _plus->setEnabled(connected && !_busy);
    _min->setText(QStringLiteral("Min: ") + service.fmtTemp(d.minSetpoint.value_or(-50)));
    _max->setText(QStringLiteral("Max: ") + service.fmtTemp(d.maxSetpoint.value_or(150)));
    _apply->setText(_pending ? QStringLiteral("Apply ") + service.fmtTemp(_pending) : QString());
    // Hidden when there is nothing to send and during a write, when the progress arc is shown
    // instead. A lost connection only disables it, so the composed value stays in view.
    _apply->setVisible(dirty && !_busy);
    _apply->setEnabled(connected);
    _progress->setVisible(_busy);

    _current->setValue(service.fmtTemp(setpoint()), colors::accent());
    _room->setValue(service.fmtTemp(d.roomTemp));
    _differential->setValue(service.fmtTemp(d.differential));
    _strip->setRelays(relaysFor(d.model, d.relayBits));
}

} // namespace keldra
