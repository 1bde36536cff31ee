#pragma once
// The edit dialog of one parameter: what the register is, its current value, and a number field,
// a choice list or a scanner's input-type chooser; "Write" checks the entry, writes, reads the
// register back and reports what the device now holds.

#include "bus/modbus_service.h"
#include "catalogue/register_metadata.h"
#include "catalogue/scanner.h"
#include "shell/navigator.h"
#include "shell/theme.h"

#include <QDialog>
#include <QValidator>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace keldra {

class BusySpinner;
class ChoiceList;
class InputTypeChooser;
class ModbusService;

// Keeps the sign of a number field within its limits as the user types: no leading minus when
// nothing below zero is allowed, nothing but a leading minus when everything is below zero. An
// empty field is always allowed; only digits, one sign and one decimal point are taken.
class SignedRangeFormatter : public QValidator {
    Q_OBJECT
public:
    SignedRangeFormatter(double min, double max, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;

private:
    double _min;
    double _max;
};

// A finite decimal number, blanks around it ignored; nothing otherwise.
std::optional<double> parseEntry(const QString &text);

// Why a scanner channel's resolution register is not written from here (an RTD or thermocouple
// fixes the decimal point); nothing for any other register.
std::optional<QString> scannerFixedResolutionNote(const ParamDef &e, const QString &model,
                                                  const QList<ScannerChannel> &channels, const QList<ParamDef> &params);

// Writing 1 to the meter's factory-default or reset registers destroys data for good: what the
// confirmation says. Nothing for every other write.
std::optional<QString> meterResetWarning(const QString &model, const ParamDef &def, double value);

class ParamDialog : public QDialog {
    Q_OBJECT
public:
    enum class Kind { number, choice, inputType, readOnly };

    ParamDialog(PageContext ctx, ParamDef def, std::optional<double> value, QWidget *parent = nullptr);

    // Opens the dialog modal over the window; it deletes itself when closed.
    static ParamDialog *openFor(PageContext ctx, const ParamDef &def, std::optional<double> value);

    Kind kind() const { return _kind; }
    const ParamDef &def() const { return _def; }
    QLineEdit *field() const { return _field; }
    ChoiceList *choices() const { return _choices; }
    InputTypeChooser *inputTypes() const { return _inputTypes; }
    QPushButton *writeButton() const { return _writeButton; }
    QPushButton *closeButton() const { return _closeButton; }
    QLabel *captionLabel() const { return _caption; }
    QLabel *currentLabel() const { return _current; }
    // The read-only note, empty for a writable parameter.
    QString note() const;
    QString errorText() const;
    // Red for a failure, amber for a write the device does not report back as sent.
    QColor errorColour() const { return _errorColour; }
    bool isWriting() const { return _writing; }
    bool isConfirming() const { return _confirming; }

    // What "Write" and Enter do.
    void write();

public Q_SLOTS:
    void done(int result) override;

private:
    void _startWrite(double value);
    void _setWriting(bool writing);
    void _setError(const QString &text, const QColor &colour = colors::alarmRed());
    void _onService();

    PageContext _ctx;
    ParamDef _def;
    ParamDef _e;
    std::optional<double> _value;
    QString _model;
    DeviceIdentity _identity;
    Kind _kind = Kind::readOnly;
    bool _writing = false;
    bool _confirming = false;
    bool _closed = false;

    QLabel *_caption = nullptr;
    QLabel *_current = nullptr;
    QLabel *_note = nullptr;
    QLabel *_error = nullptr;
    QColor _errorColour;
    QLineEdit *_field = nullptr;
    ChoiceList *_choices = nullptr;
    InputTypeChooser *_inputTypes = nullptr;
    QPushButton *_writeButton = nullptr;
    QPushButton *_closeButton = nullptr;
    BusySpinner *_spinner = nullptr;
};

} // namespace keldra
