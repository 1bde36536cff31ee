/*
 * Edits one register in a modal dialog. The constructor resolves the definition in force, derives
 * the kind of editor from it and builds that editor alone. write() turns the editor's content into
 * a number, runs the checks that need no traffic, asks first when a meter reset is about to go
 * out, and passes the value to _startWrite(). There a coroutine does the write and turns
 * exceptions into text, so its continuation just tells failure, sent command, unverified value and
 * verified value apart. _writing, _confirming and _closed keep a second write from starting and a
 * late answer from reaching a closed dialog.
 */
#include "pages/parameters/param_dialog.h"

#include "bus/dashboard_data.h"
#include "bus/modbus_service.h"
#include "pages/parameters/param_choices.h"
#include "pages/parameters/param_groups.h"
#include "shell/theme.h"
#include "widgets/busy_spinner.h"
#include "widgets/components.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <cmath>

namespace keldra {

namespace {

// Either error is set and result is merely default-constructed, or error is empty and result is
// what writeParam returned. Test error before reading result.
struct WriteOutcome {
    std::optional<QString> error;
    WriteResult result;
};

// Takes its arguments by value: the dialog may close while the write is on the wire.
QCoro::Task<WriteOutcome> writeChecked(ModbusService &service, DeviceIdentity target, ParamDef def, double value) {
    // Exceptions end here and travel on as text, so the continuation in _startWrite also runs
    // after a failed write and can take the dialog out of its writing state.
    try {
        // Awaited on a line of its own: g++ 12 destroys a result awaited inside a braced
        // initialiser too early, which a result holding a text turns into a read of freed memory.
        WriteResult result = co_await service.writeParam(target, def, value);
        co_return WriteOutcome{std::nullopt, std::move(result)};
    } catch (const ModbusException &e) {
        co_return WriteOutcome{e.message(), {}};
    } catch (const std::exception &e) {
        co_return WriteOutcome{QString::fromUtf8(e.what()), {}};
    }
}


// First register of the block that holds one resolution per scanner channel, in channel order: 21
// belongs to channel 1, 22 to channel 2.
constexpr int resolutionBase = 21;

} // namespace

// ---- Pure helpers -----------------------------------------------------------------------------

SignedRangeFormatter::SignedRangeFormatter(double min, double max, QObject *parent)
    : QValidator(parent), _min(min), _max(max) {}

// Judges the whole text after an edit, so pasted text meets the same rules as typed keys, and
// Invalid makes the line edit refuse the change. Of the limits, the sign alone is enforced: with 0
// to 50 the minus of "-5" is refused, but "80" passes and is left to validateEntry in write().
QValidator::State SignedRangeFormatter::validate(QString &input, int &) const {
    if (input.isEmpty())
        return Acceptable;
    const QString text = input.trimmed();
    // Blanks alone may still become a number, so they can be typed but do not count as a finished
    // entry.
    if (text.isEmpty())
        return Intermediate;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative && _min >= 0)
        return Invalid;
    // With limits of -40 to -10 the first character has to be the minus, so "5" is refused at
    // once.
    if (!negative && _max < 0)
        return Invalid;
    bool point = false;
    // Starts behind a leading minus, so a second one is refused as a non-digit, and so is a plus.
    // The test against 127 is needed because isDigit() also accepts the digits of other scripts.
    for (qsizetype i = negative ? 1 : 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('.') && !point)
            point = true;
        else if (!c.isDigit() || c.unicode() > 127)
            return Invalid;
    }
    // No digit is required up to here, so a lone "-" or "." can stand while the user is still
    // typing; parseEntry turns it away when Write is pressed.
    return Acceptable;
}

std::optional<double> parseEntry(const QString &text) {
    bool ok = false;
    // The C locale fixes the decimal separator to a point whatever the system language is, which
    // matches what the validator lets through.
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    // The finite test keeps infinity and NaN away from the range check and from the rounding done
    // later.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Maps the register to its channel and looks that channel up in the list. A channel missing from
// the list, or one whose resolution can be set, gives nothing, just as a register outside the
// block does.
std::optional<QString> scannerFixedResolutionNote(const ParamDef &e, const QString &model,
                                                  const QList<ScannerChannel> &channels, const QList<ParamDef> &params) {
    if (!isScannerModel(model) || e.space != RegSpace::holding || e.addr < resolutionBase ||
        e.addr >= resolutionBase + scannerChannelCount)
        return std::nullopt;
    // Address 23 gives channel 3. The number is compared with the channel's own number, not with
    // its position in the list.
    const int n = e.addr - resolutionBase + 1;
    for (const ScannerChannel &channel : channels) {
        if (channel.number != n)
            continue;
        if (!scannerResolutionFixed(channel.inputType, channel.spec))
            return std::nullopt;
        // Reached once scannerResolutionFixed has answered true. Dereferencing the sensor type and
        // looking up its resolution both rely on that answer, so the test has to stay above them.
        const int code = channel.spec.fixedResolution.at(*scannerSensorType(channel.inputType, channel.spec));
        // A resolution code without a matching option is shown as the bare number.
        const QString shown = e.optionFor(code).value_or(QString::number(code));
        return QStringLiteral("CH") + QString::number(n) + QStringLiteral(" is set to ") +
               scannerInputTypeLabel(channel, params) + QStringLiteral(", which is displayed at ") + shown +
               QStringLiteral(". An RTD and a thermocouple take their decimal point from the input type, not from "
                              "this register, so it is not written from here. Change the input type to change the "
                              "resolution.");
    }
    return std::nullopt;
}

// The value is rounded before it is compared, so 0.6 and 1.4 count as 1 and ask for confirmation,
// while 0.4 and 1.5 do not. The finite test has to come before llround, whose result is
// unspecified for NaN and infinity.
std::optional<QString> meterResetWarning(const QString &model, const ParamDef &def, double value) {
    if (model != meterModel || def.space != RegSpace::holding || !std::isfinite(value) || std::llround(value) != 1)
        return std::nullopt;
    const QString undone = QStringLiteral(" It cannot be undone.");
    switch (def.addr) {
    case 17: return QStringLiteral("This sets every setting of the meter back to its factory value.") + undone;
    case 18: return QStringLiteral("This wipes the total active energy counter.") + undone;
    case 19: return QStringLiteral("This wipes the total apparent energy counter.") + undone;
    case 20: return QStringLiteral("This wipes the total reactive energy counter.") + undone;
    case 21: return QStringLiteral("This wipes the recorded maximum values.") + undone;
    case 22: return QStringLiteral("This wipes the run hour counter.") + undone;
    default: return std::nullopt;
    }
}

// ---- The dialog -------------------------------------------------------------------------------

ParamDialog::ParamDialog(PageContext ctx, ParamDef def, std::optional<double> value, QWidget *parent)
    : QDialog(parent), _ctx(ctx), _def(std::move(def)), _value(value) {
    setObjectName(QStringLiteral("paramDialog"));
    ModbusService &service = _ctx.service;
    const DashboardData &d = service.dashboard();
    _model = d.model;
    // Taken once at opening. _startWrite passes it on as the target of the write, and _onService
    // compares later identities with it.
    _identity = service.identity();
    // _def stays the definition as passed in, while _e is the one in force and can be an
    // alternative for the same register. Captions, limits and formatting use _e; the write itself
    // is given _def.
    _e = service.effective(_def);
    // NaN is treated as not read, so the code below has to deal with a number or nothing.
    if (_value && std::isnan(*_value))
        _value.reset();

    // The order decides. A register that cannot be written gets no editor whatever else it is, and
    // a scanner's input type is tested before isChoice() because it would otherwise get the plain
    // list if it also carries options.
    if (!_e.writable)
        _kind = Kind::readOnly;
    else if (d.isScanner() && _e.space == RegSpace::holding && isScannerInputTypeAddr(_e.addr))
        _kind = Kind::inputType;
    else if (_e.isChoice())
        _kind = Kind::choice;
    else
        _kind = Kind::number;

    setWindowTitle(_e.code);
    setAccessibleName(_e.code);
    setMinimumWidth(360);
    setMaximumWidth(560);
    // Selecting by object name keeps the background from reaching the reset confirmation, which is
    // a dialog too and a child of this one.
    setStyleSheet(QStringLiteral("QDialog#paramDialog { background: %1; }").arg(colors::card().name()));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(6);

    auto *heading = makeLabel(_e.code, monoFont(20, QFont::Bold), colors::text(), this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(heading);
    auto *name = makeLabel(_def.dualName(), uiFont(14), colors::grey(), this);
    name->setObjectName(QStringLiteral("dialogName"));
    name->setWordWrap(true);
    column->addWidget(name);
    // The matching code shows that effective() answered with the alternative definition, in which
    // case the dialog names the setting that selects it.
    const bool altInForce = _def.alt && _e.code == _def.alt->code;
    if (altInForce) {
        auto *alt = makeLabel(_def.alt->gate + QStringLiteral(" selects ") + _e.code + QStringLiteral(" on this register"),
                              uiFont(12), colors::warmAmber(), this);
        alt->setObjectName(QStringLiteral("dialogAlt"));
        alt->setWordWrap(true);
        column->addWidget(alt);
    }
    QString caption = QStringLiteral("Register ") + QString::number(_e.displayNumber());
    if (_e.writable) {
        // A choice has no range caption, so its line ends after the register number.
        if (const auto range = rangeCaption(service, _e))
            caption += QStringLiteral(" · ") + *range;
    }
    _caption = makeLabel(caption, uiFont(12.5), colors::grey(), this);
    _caption->setObjectName(QStringLiteral("dialogCaption"));
    _caption->setWordWrap(true);
    column->addWidget(_caption);
    _current = makeLabel(QStringLiteral("Current: ") +
                             (_value ? service.fmtParam(_e, _value) : QStringLiteral("not read")),
                         uiFont(14, QFont::Medium), colors::text(), this);
    _current->setObjectName(QStringLiteral("dialogCurrent"));
    _current->setWordWrap(true);
    column->addWidget(_current);
    column->addSpacing(10);

    // One branch runs, and the pointers of the other editors stay null. _setWriting() and the
    // focus code below depend on that to find the editor in use.
    switch (_kind) {
    case Kind::number: {
        column->addWidget(makeLabel(QStringLiteral("New value"), uiFont(12), colors::muted(), this));
        _field = new QLineEdit(this);
        _field->setObjectName(QStringLiteral("newValue"));
        _field->setAccessibleName(QStringLiteral("New value"));
        // QLineEdit does not take ownership of a validator, so the field is made its parent. The
        // limits are those in force at opening; write() resolves the definition again.
        _field->setValidator(new SignedRangeFormatter(_e.min, _e.max, _field));
        _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        if (_value) {
            // A status word ("Disabled") or "--" is no number to edit from.
            const QString text = service.fmtParamNumber(_e, _value);
            if (parseEntry(text))
                _field->setText(text);
        }
        _field->selectAll();
        // textEdited fires for the user's edits and not for setText(), so the message goes away as
        // soon as the user starts to correct the entry.
        connect(_field, &QLineEdit::textEdited, this, [this] { _setError(QString()); });
        column->addWidget(_field);
        break;
    }
    case Kind::choice:
        _choices = new ChoiceList(_e, _value, this);
        connect(_choices, &ChoiceList::picked, this, [this] { _setError(QString()); });
        column->addWidget(_choices);
        break;
    case Kind::inputType:
        _inputTypes = new InputTypeChooser(_def, scannerSpecFor(_model).value_or(universalScannerSpec()), _value, this);
        connect(_inputTypes, &InputTypeChooser::picked, this, [this] { _setError(QString()); });
        column->addWidget(_inputTypes);
        break;
    case Kind::readOnly:
        // A scanner resolution fixed by the input type gets its own explanation; other registers
        // that cannot be written get the general text.
        _note = makeLabel(scannerFixedResolutionNote(_e, _model, d.channels, service.params())
                              .value_or(QStringLiteral("Read-only parameter")),
                          uiFont(13), colors::warmAmber(), this);
        _note->setObjectName(QStringLiteral("readOnlyNote"));
        _note->setWordWrap(true);
        column->addWidget(_note);
        break;
    }

    _error = makeLabel(QString(), uiFont(12.5), colors::alarmRed(), this);
    _error->setObjectName(QStringLiteral("dialogError"));
    _error->setWordWrap(true);
    // Up to three lines, so a long refusal does not push the buttons away.
    _error->setMaximumHeight(QFontMetrics(_error->font()).lineSpacing() * 3 + 2);
    _error->hide();
    column->addWidget(_error);
    column->addSpacing(10);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    actions->addStretch(1);
    _closeButton = new QPushButton(QStringLiteral("Close"), this);
    _closeButton->setObjectName(QStringLiteral("closeButton"));
    _closeButton->setProperty("outlined", true);
    _closeButton->setAutoDefault(true);
    connect(_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(_closeButton);
    // A read-only dialog has neither spinner nor Write button, so both pointers can be null and
    // are tested before use.
    if (_kind != Kind::readOnly) {
        _spinner = new BusySpinner(18, QStringLiteral("Writing"), this);
        _spinner->hide();
        actions->addWidget(_spinner);
        _writeButton = new QPushButton(QStringLiteral("Write"), this);
        _writeButton->setObjectName(QStringLiteral("writeButton"));
        _writeButton->setAutoDefault(true);
        _writeButton->setDefault(true);
        connect(_writeButton, &QPushButton::clicked, this, &ParamDialog::write);
        actions->addWidget(_writeButton);
    } else {
        _closeButton->setDefault(true);
    }
    column->addLayout(actions);

    if (_field)
        _field->setFocus(Qt::OtherFocusReason);
    else if (_choices)
        _choices->focusSelection();
    else if (_inputTypes)
        _inputTypes->focusSelection();
    else if (_kind == Kind::readOnly)
        _closeButton->setFocus(Qt::OtherFocusReason);

    // The definition belongs to the model it was opened for.
    connect(&service, &ModbusService::changed, this, &ParamDialog::_onService);
}

// Returns while the dialog is still on screen, because open() does not block. The dialog deletes
// itself after closing, so a caller that keeps the pointer has to guard it, for example with a
// QPointer.
ParamDialog *ParamDialog::openFor(PageContext ctx, const ParamDef &def, std::optional<double> value) {
    auto *dialog = new ParamDialog(ctx, def, value, ctx.nav.dialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    return dialog;
}

QString ParamDialog::note() const { return _note ? _note->text() : QString(); }

// isHidden() reports the label's own hidden state, so the text is also found while the dialog
// itself is not on screen.
QString ParamDialog::errorText() const { return _error->isHidden() ? QString() : _error->text(); }

// An empty text clears and hides the line. Without a colour argument it goes back to red, so an
// amber warning does not colour the failure that follows it.
void ParamDialog::_setError(const QString &text, const QColor &colour) {
    setLabelColour(_error, colour);
    _errorColour = colour;
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
}

// Locks or unlocks whichever editor exists. Close is left enabled on purpose of the same rule: the
// user may leave during a write, and its answer is then ignored.
void ParamDialog::_setWriting(bool writing) {
    _writing = writing;
    if (_writeButton)
        _writeButton->setEnabled(!writing);
    if (_spinner)
        _spinner->setVisible(writing);
    if (_field)
        _field->setReadOnly(writing);
    if (_choices)
        _choices->setWriting(writing);
    if (_inputTypes)
        _inputTypes->setWriting(writing);
}

void ParamDialog::write() {
    // Enter can arrive again while a write is running or the reset question is open, and a second
    // pass would send the value twice. A read-only dialog has no editor to read from.
    if (_writing || _confirming || _kind == Kind::readOnly || _closed)
        return;
    std::optional<double> value;
    QString missing;
    // An editor with nothing to send leaves value empty, and missing then tells the user what is
    // needed.
    switch (_kind) {
    case Kind::inputType:
        if (const auto code = _inputTypes->valueToWrite())
            value = *code;
        missing = QStringLiteral("Choose an input type");
        break;
    case Kind::choice:
        if (const auto chosen = _choices->selected())
            value = *chosen;
        missing = QStringLiteral("Choose a value");
        break;
    default:
        value = parseEntry(_field->text());
        missing = QStringLiteral("Enter a valid number");
        break;
    }
    if (!value) {
        _setError(missing);
        return;
    }
    // The definition in force may have changed since the dialog opened, so the check and the later
    // messages use a fresh one. The editor is not rebuilt.
    _e = _ctx.service.effective(_def);
    if (const auto message = _ctx.service.validateEntry(_e, *value)) {
        _setError(*message);
        return;
    }
    // Asked of a lost link, the queue would only refuse it; say so without asking anything else.
    if (_ctx.service.state() != LinkState::connected) {
        _setError(QStringLiteral("Write failed: Not connected"));
        return;
    }
    // Refused at once, as the write would be: a reset must not ask to be confirmed only to fail.
    if (_ctx.service.readOnly()) {
        _setError(QStringLiteral("Write failed: ") + ModbusService::readOnlyMessage());
        return;
    }
    const auto warning = meterResetWarning(_model, _def, *value);
    if (!warning) {
        _startWrite(*value);
        return;
    }
    // Destroys readings for good: the user says so first. Cancelling sends nothing.
    _confirming = true;
    // The box does not block: write() returns while the question is still open, and _confirming
    // holds off further writes until it is answered.
    auto *box = new QMessageBox(QMessageBox::Warning, _def.name, *warning, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("resetConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *proceed =
        box->addButton(_def.addr == 17 ? QStringLiteral("Restore factory settings") : QStringLiteral("Reset"),
                       QMessageBox::DestructiveRole);
    proceed->setObjectName(QStringLiteral("confirmReset"));
    // The safe answer looks like the main one; the one that destroys data is drawn in red.
    proceed->setAutoDefault(false);
    proceed->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; }"
                                          "QPushButton:hover { background: %3; }")
                               .arg(colors::alarmRed().name(), css(withOpacity(colors::alarmRed(), 0.6)),
                                    css(withOpacity(colors::alarmRed(), 0.12))));
    // Enter and Escape both lead to Cancel, so a reset takes a deliberate press of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Copied for the handler, which runs after write() has returned and its local value is gone.
    const double chosen = *value;
    // _closed is tested again because a change of device can end the dialog while the question is
    // open.
    connect(box, &QMessageBox::buttonClicked, this, [this, proceed, chosen](QAbstractButton *button) {
        _confirming = false;
        if (button == proceed && !_closed)
            _startWrite(chosen);
    });
    // Covers a box dismissed without a button. Clearing the flag twice does no harm if both
    // handlers run.
    connect(box, &QDialog::rejected, this, [this] { _confirming = false; });
    box->open();
}

void ParamDialog::_startWrite(double value) {
    // Locked before the coroutine is called, because a QCoro task starts running at once and not
    // when it is awaited.
    _setWriting(true);
    _setError(QString());
    // The definition the value was checked against goes along with the continuation, so the report
    // is formatted by the same one.
    const ParamDef e = _e;
    // With this as the context, the continuation is dropped once the dialog has been destroyed.
    // The _closed test covers the time between closing and deletion.
    QCoro::connect(writeChecked(_ctx.service, _identity, _def, value), this, [this, e, value](const WriteOutcome &outcome) {
        if (_closed)
            return;
        _setWriting(false);
        if (outcome.error) {
            _setError(QStringLiteral("Write failed: ") + *outcome.error);
            return;
        }
        const ModbusService &service = _ctx.service;
        // Comes before the verified() test, because a command register need not read back as the
        // value sent. A command left unanswered skips this branch and goes on to that test.
        if (outcome.result.command && outcome.result.check != WriteCheck::unanswered) {
            // A reset: what the device reads afterwards is told, not judged.
            const QString text = e.code + QStringLiteral(": ") + service.fmtParam(e, value) + QStringLiteral(" sent · the ") +
                                 service.deviceNoun() + QStringLiteral(" reports ") +
                                 (outcome.result.held ? service.valueWithUnit(e, outcome.result.held)
                                                      : QStringLiteral("nothing (no answer)"));
            // Text and navigator are taken before accept(), so what follows needs none of the
            // dialog's members.
            Navigator &nav = _ctx.nav;
            accept();
            nav.showMessage(text, colors::grey());
            return;
        }
        if (!outcome.result.verified()) {
            // The entry stays, so the user can try again or close knowing what the device holds.
            _setError(service.unverifiedMessage(e, outcome.result), colors::warmAmber());
            // Shows what was read back, while _value keeps the value the dialog was opened with.
            _current->setText(QStringLiteral("Current: ") + service.valueWithUnit(e, outcome.result.held));
            return;
        }
        const QString text = e.code + QStringLiteral(" set to ") + service.fmtParam(e, value) + QStringLiteral(" (verified)");
        Navigator &nav = _ctx.nav;
        accept();
        nav.showMessage(text, colors::okGreen());
    });
}

// accept(), reject() and closing the window all end here, so one place marks the dialog closed.
// The flag is set first because QDialog::done() emits signals whose handlers may already look at
// it.
void ParamDialog::done(int result) {
    _closed = true;
    QDialog::done(result);
}

// Rejecting during a write sets _closed, so the answer from the earlier device is no longer
// reported.
void ParamDialog::_onService() {
    // The value is composed for one device: another slave, model or connection ends the dialog.
    if (!_closed && _ctx.service.identity() != _identity)
        reject();
}

} // namespace keldra
