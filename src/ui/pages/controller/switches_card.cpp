/*
 * Lists the coils of the connected model, each with a control that writes it, and reports how the
 * write went. _redraw() turns state into widgets: it combines the model, link and coil states of
 * the service with the card's own _running, _refreshing and _errorText, and calls _rebuild() first
 * when the model has changed. _run() and refreshStates() share one pattern: set a mark, redraw,
 * start a coroutine, then clear the mark and redraw when it ends. Code that changes one of those
 * fields therefore has to see that a _redraw() follows.
 */
#include "pages/controller/switches_card.h"

#include "bus/modbus_service.h"
#include "pages/controller/controller_widgets.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/icons.h"
#include "widgets/shown_refresh.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace keldra {

namespace {

// The card's actions touch only the service, which lives for the whole run; the card hears
// the outcome through QCoro::connect, only while it still exists.

struct SwitchOutcome {
    // Set when the write threw; result is then only a default value and says nothing about the
    // coil.
    std::optional<QString> failure;
    CoilResult result;
};

// Writes the coil to the device it was pressed for; the service reads it back.
QCoro::Task<SwitchOutcome> switchCoil(ModbusService &service, DeviceIdentity target, CoilDef coil, bool on) {
    // An exception becomes text here, so _run() gets an outcome for a failed write too and can
    // take the coil's running mark away. Handlers are tried in order, so the specific one stands
    // first.
    try {
        // Awaited on a line of its own: g++ 12 destroys a result awaited inside a braced
        // initialiser too early, which a result holding a text turns into a read of freed memory.
        CoilResult result = co_await service.writeCoil(target, coil.addr, on);
        co_return SwitchOutcome{std::nullopt, std::move(result)};
    } catch (const ModbusException &e) {
        co_return SwitchOutcome{e.message(), {}};
    } catch (const std::exception &e) {
        co_return SwitchOutcome{QString::fromUtf8(e.what()), {}};
    }
}

// The list is taken by value because the coroutine goes on after the caller's expression has
// ended; a reference to the temporary from coils() would dangle after the first suspension.
QCoro::Task<void> readEachCoil(ModbusService &service, QList<CoilDef> coils) {
    for (const CoilDef &coil : coils) {
        // A lost link ends the round: every further read would fail the same way.
        if (service.state() != LinkState::connected)
            co_return;
        // The try sits inside the loop, so one failed read does not keep the coils after it from
        // being read.
        try {
            // The answer is not used here; _redraw() takes the states from the service's
            // coilStates().
            co_await service.readCoils(coil.addr, 1);
        } catch (const std::exception &) {
            // A coil that does not answer keeps its last state.
        }
    }
}

// Enter and Return press the button as Space does.
class CommandButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // By itself a QPushButton takes Enter only as a default or auto-default button, which it
    // normally is just inside dialogs.
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

} // namespace

// One coil's line. The spinner and the control take turns at its right end, and _redraw() shows
// one of them at a time. The row keeps its own copy of the definition, which the card uses to find
// the row and to choose its texts.
class SwitchesCard::Row : public QWidget {
public:
    Row(const CoilDef &def, QWidget *parent) : QWidget(parent), coil(def) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(12);
        auto *tag = new QLabel(coil.code, this);
        tag->setObjectName(QStringLiteral("coilTag"));
        tag->setFixedSize(42, 24);
        tag->setAlignment(Qt::AlignCenter);
        tag->setFont(monoFont(11, QFont::DemiBold));
        tag->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 6px;")
                               .arg(css(withOpacity(colors::accent(), 0.12)), colors::accent().name()));
        row->addWidget(tag);
        auto *name = new OneLineLabel(coil.name, this);
        name->setFont(uiFont(14));
        setLabelColour(name, colors::text());
        row->addWidget(name, 1);
        status = makeLabel(QString(), monoFont(11.5, QFont::Bold, 0.6), colors::muted(), this);
        status->setObjectName(QStringLiteral("coilStatus"));
        row->addWidget(status);
        spinner = new ProgressArc(22, colors::accent(), this);
        // A hidden widget takes no room in the layout, so the row has no gap while nothing runs.
        spinner->hide();
        row->addWidget(spinner);
        // A state coil can be set either way and gets a switch; the other kinds are commands and
        // get a push button.
        if (coil.kind == CoilKind::state) {
            auto *toggle = new CoilSwitch(this);
            toggle->setAccessibleName(coil.name);
            toggle->setToolTip(coil.name);
            control = toggle;
        } else {
            // The match is case-sensitive and counts only for actLow: "Mute buzzer" gives MUTE,
            // while "mute buzzer" or an actHigh coil gives RESET.
            const bool mute = coil.kind == CoilKind::actLow && coil.name.contains(QStringLiteral("Mute"));
            const QString text = mute ? QStringLiteral("MUTE") : QStringLiteral("RESET");
            auto *button = new CommandButton(text, this);
            button->setProperty("outlined", true);
            button->setCursor(Qt::PointingHandCursor);
            button->setMinimumWidth(78);
            button->setAccessibleName(text + QStringLiteral(": ") + coil.name);
            control = button;
        }
        control->setObjectName(QStringLiteral("coilControl"));
        row->addWidget(control);
    }

    CoilDef coil;
    QLabel *status;
    ProgressArc *spinner;
    // A CoilSwitch exactly when coil.kind is state; _redraw() relies on this for its static_cast.
    QAbstractButton *control;
};

SwitchesCard::SwitchesCard(ModbusService &service, QWidget *parent) : QWidget(parent), _service(service) {
    setObjectName(QStringLiteral("switchesCard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _refresh = new QToolButton(this);
    _refresh->setObjectName(QStringLiteral("refreshSwitches"));
    _refresh->setIcon(glyphIcon(Glyph::refresh, colors::accent(), 20));
    _refresh->setIconSize(QSize(20, 20));
    _refresh->setToolTip(QStringLiteral("Read switch states"));
    _refresh->setAccessibleName(QStringLiteral("Read switch states"));
    _refresh->setFocusPolicy(Qt::StrongFocus);
    _refresh->setCursor(Qt::PointingHandCursor);
    connect(_refresh, &QToolButton::clicked, this, &SwitchesCard::refreshStates);
    // The header action: the refresh button, with a progress circle beside it while it reads.
    auto *action = new QWidget(this);
    auto *actionRow = new QHBoxLayout(action);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(6);
    _refreshProgress = new ProgressArc(18, colors::accent(), action);
    _refreshProgress->setAccessibleName(QStringLiteral("Reading switch states"));
    _refreshProgress->hide();
    actionRow->addWidget(_refreshProgress);
    _refresh->setParent(action);
    actionRow->addWidget(_refresh);
    _card = new SectionCard(QStringLiteral("Switches"), nullptr, action, this);
    _error = makeLabel(QString(), uiFont(13, QFont::Medium), colors::alarmRed(), _card);
    _error->setObjectName(QStringLiteral("switchesError"));
    _error->setWordWrap(true);
    _error->hide();
    // Stays the last item of the body, since _rebuild() inserts each row at count() - 1.
    _card->body()->addWidget(_error);
    outer->addWidget(_card);
    // _redraw() hides this card while the model has no coils. A redraw that depended on the card
    // itself being shown could not bring it back, hence the parent as the last argument.
    redrawWhileShown(_service, this, [this] { _redraw(); }, parentWidget());
    _redraw();
}

// The rows are children of _card, so Qt deletes them along with the card.
SwitchesCard::~SwitchesCard() = default;

QList<CoilDef> SwitchesCard::coils() const {
    QList<CoilDef> out;
    for (Row *row : _rows)
        out.append(row->coil);
    return out;
}

// The first match wins, so codes have to be unique within a model. An unknown code gives null,
// which the lookups below turn into an empty text, an invalid colour or a null control.
SwitchesCard::Row *SwitchesCard::_row(const QString &code) const {
    for (Row *row : _rows)
        if (row->coil.code == code)
            return row;
    return nullptr;
}

QString SwitchesCard::statusText(const QString &code) const {
    const Row *row = _row(code);
    return row ? row->status->text() : QString();
}

QColor SwitchesCard::statusColour(const QString &code) const {
    const Row *row = _row(code);
    return row ? row->status->palette().color(QPalette::WindowText) : QColor();
}

QAbstractButton *SwitchesCard::control(const QString &code) const {
    const Row *row = _row(code);
    return row ? row->control : nullptr;
}

// Besides failures this can be a warning or the reply to a command; it is empty when there is no
// message.
QString SwitchesCard::errorText() const { return _errorText.value_or(QString()); }

// Drops all that belonged to the former model: rows, running marks and message. A write still
// under way is not cancelled; the model check in _run() keeps its message off the new list.
void SwitchesCard::_rebuild() {
    qDeleteAll(_rows);
    _rows.clear();
    _running.clear();
    _errorText.reset();
    const QList<CoilDef> list = _service.coils();
    for (const CoilDef &coil : list) {
        auto *row = new Row(coil, _card);
        // Rows go above the error line.
        _card->body()->insertWidget(_card->body()->count() - 1, row);
        // A switch sends the position asked for, while a button always writes the same value: true
        // for actHigh, false for actLow. The lambdas copy the coil, so they do not depend on the
        // row's own copy.
        if (auto *toggle = dynamic_cast<CoilSwitch *>(row->control))
            connect(toggle, &CoilSwitch::toggleRequested, this, [this, coil](bool on) { _run(coil, on); });
        else
            connect(row->control, &QAbstractButton::clicked, this,
                    [this, coil] { _run(coil, coil.kind == CoilKind::actHigh); });
        _rows.append(row);
    }
}

void SwitchesCard::_redraw() {
    const QString model = _service.dashboard().model;
    // While the model stays the same the rows are kept, and with them the keyboard focus and the
    // connections.
    if (model != _model) {
        _model = model;
        _rebuild();
    }
    setVisible(!_rows.isEmpty());
    if (_rows.isEmpty())
        return;
    const bool connected = _service.state() == LinkState::connected;
    const QMap<int, bool> &states = _service.coilStates();
    for (Row *row : _rows) {
        // A coil missing from the map has not been read, which is not the same as off: a state
        // coil then shows "--" and not "OFF".
        const auto it = states.constFind(row->coil.addr);
        // Two plain flags rather than an optional: g++ 12 at -O1 misreads the optional as unset.
        const bool known = it != states.constEnd();
        // The order matters: the iterator may be dereferenced only when the coil was found.
        const bool on = known && *it;
        QString text;
        QColor colour = colors::muted();
        switch (row->coil.kind) {
        case CoilKind::state:
            text = !known ? QStringLiteral("--") : on ? QStringLiteral("ON") : QStringLiteral("OFF");
            if (on)
                colour = colors::okGreen();
            // The switch follows the state held by the service, not the click, so after a failed
            // write it shows what is known of the coil. An unread coil is drawn as off.
            static_cast<CoilSwitch *>(row->control)->setState(on);
            break;
        case CoilKind::actLow:
            // "--" covers both an inactive condition and a coil not read yet.
            text = on ? QStringLiteral("ACTIVE") : QStringLiteral("--");
            if (on)
                colour = colors::alarmRed();
            break;
        // No state is shown for this kind; the text stays empty, which hides the label below.
        case CoilKind::actHigh:
            break;
        }
        row->status->setText(text);
        row->status->setVisible(!text.isEmpty());
        setLabelColour(row->status, colour);
        const bool running = _running.contains(row->coil.code);
        row->spinner->setVisible(running);
        row->control->setVisible(!running);
        row->control->setEnabled(connected && !running);
        if (row->coil.kind != CoilKind::actHigh)
            row->control->setAccessibleDescription(text);
    }
    _refresh->setEnabled(connected && !_refreshing);
    _refreshProgress->setVisible(_refreshing);
    _error->setVisible(_errorText.has_value());
    _error->setText(_errorText.value_or(QString()));
    setLabelColour(_error, _messageColour);
}

// A second press is ignored while the same coil is being written; different coils may be written
// at the same time.
void SwitchesCard::_run(const CoilDef &coil, bool on) {
    if (_running.contains(coil.code) || _service.state() != LinkState::connected)
        return;
    Row *row = _row(coil.code);
    // The control gives way to the progress circle; the keyboard comes back to it afterwards.
    const bool hadFocus = row && row->control->hasFocus();
    // Marked before the redraw, which reads _running to swap the control for the spinner. The old
    // message goes too, so it cannot pass for the result of this write.
    _running.insert(coil.code);
    _errorText.reset();
    _redraw();
    // _model may change before the answer comes; the lambda compares this copy with the model
    // shown then.
    const QString model = _model;
    QCoro::connect(switchCoil(_service, _service.identity(), coil, on), this,
                   [this, coil, model, hadFocus](const SwitchOutcome &outcome) {
                       // Done for success and failure alike, or the check at the top of _run()
                       // would go on refusing this coil.
                       _running.remove(coil.code);
                       // An outcome for another model's coil is not this list's to show.
                       if (model == _model) {
                           const CoilResult &r = outcome.result;
                           // The order counts: after a failure the result is empty, so it is
                           // looked at only in the later branches. A command still reported active
                           // on an actLow coil is amber, other command replies are grey. An
                           // unanswered command falls through to the last branch, and a verified
                           // write leaves no message.
                           if (outcome.failure) {
                               _say(coil.name + QStringLiteral(": ") + *outcome.failure, colors::alarmRed());
                           } else if (r.command && r.held && r.check != WriteCheck::unanswered) {
                               // What the controller reports after the command; a condition that
                               // persists reads active again, which is no failure of the command.
                               _say(coil.name + QStringLiteral(" sent · the controller reports ") +
                                        coilStateText(coil.kind, *r.held),
                                    *r.held && coil.kind == CoilKind::actLow ? colors::warmAmber() : colors::grey());
                           } else if (!r.verified()) {
                               _say(coil.name + QStringLiteral(": ") + _service.unverifiedMessage(coil, r),
                                    colors::warmAmber());
                           }
                       }
                       _redraw();
                       // Comes after the redraw, since a hidden or disabled control cannot take
                       // the focus. The row is looked up again by its code because a rebuild may
                       // have deleted the earlier one.
                       if (Row *back = _row(coil.code); back && hadFocus && back->control->isEnabled())
                           back->control->setFocus(Qt::OtherFocusReason);
                   });
}

// Only stores the message, replacing any earlier one; it appears with the next _redraw(), which
// the caller has to see to.
void SwitchesCard::_say(const QString &text, const QColor &colour) {
    _errorText = text;
    _messageColour = colour;
}

void SwitchesCard::refreshStates() {
    if (_refreshing || _rows.isEmpty() || _service.state() != LinkState::connected)
        return;
    // Read before the redraw, because disabling the button takes the focus from it.
    const bool hadFocus = _refresh->hasFocus();
    _refreshing = true;
    _errorText.reset();
    _redraw();
    // The continuation also runs when a lost link ended the round early. The button is then
    // disabled, and the check below leaves the focus where it is.
    QCoro::connect(readEachCoil(_service, coils()), this, [this, hadFocus] {
        _refreshing = false;
        _redraw();
        if (hadFocus && _refresh->isEnabled())
            _refresh->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace keldra
