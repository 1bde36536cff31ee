#pragma once
// The two list inputs of the edit dialog: the choice list of a coded parameter and the input-type
// chooser of a scanner channel with its °C/°F buttons.

#include "catalogue/register_metadata.h"
#include "catalogue/scanner.h"

#include <QList>
#include <QRadioButton>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace keldra {

// One selectable line: a radio mark, the label (accent and semi-bold while selected) and, at the
// right, the number it stands for. A real radio button, so keyboards and screen readers know it.
class ChoiceRow : public QRadioButton {
    Q_OBJECT
public:
    ChoiceRow(const QString &label, int value, QWidget *parent = nullptr);
    int value() const { return _value; }
    // The number shown at the right (the input-type chooser shows the code it would write).
    void setValueText(const QString &text);
    QString valueText() const { return _valueText; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    int _value;
    QString _valueText;
};

// The values of a choice parameter, ascending, with a notice when the device holds a labelled
// value this list does not offer.
class ChoiceList : public QWidget {
    Q_OBJECT
public:
    ChoiceList(const ParamDef &e, std::optional<double> value, QWidget *parent = nullptr);
    std::optional<int> selected() const;
    void select(int value);
    void setWriting(bool writing);
    QList<ChoiceRow *> rows() const { return _rows; }
    // The held-but-unoffered notice, empty when none is shown.
    QString notice() const;
    // The keyboard starts on the selected row, scrolled into view.
    void focusSelection();

Q_SIGNALS:
    void picked();

private:
    QList<ChoiceRow *> _rows;
    QLabel *_notice = nullptr;
    QScrollArea *_area = nullptr;
};

// A device value that has a label but is not among the values the list offers: the label.
std::optional<QString> heldButUnoffered(const ParamDef &e, std::optional<double> value);

// The option label of an input-type code without a trailing " C" ("RTD 0.1"), or "Input type 7".
QString scannerSensorLabel(const ParamDef &def, int type);

class ScaleButton;

// The input types the scanner offers, then "Read in" °C / °F.
class InputTypeChooser : public QWidget {
    Q_OBJECT
public:
    InputTypeChooser(const ParamDef &def, const ScannerSpec &spec, std::optional<double> value,
                     QWidget *parent = nullptr);
    std::optional<int> selectedType() const { return _type; }
    bool fahrenheit() const { return _fahrenheit; }
    // The code a write would send, nothing while no type is chosen.
    std::optional<int> valueToWrite() const;
    void selectType(int type);
    void setFahrenheit(bool on);
    void setWriting(bool writing);

    QList<ChoiceRow *> rows() const { return _rows; }
    QPushButton *celsiusButton() const;
    QPushButton *fahrenheitButton() const;
    // The note under the scale buttons, empty when hidden.
    QString note() const;
    void focusSelection();

Q_SIGNALS:
    void picked();

private:
    void _update();

    ScannerSpec _spec;
    std::optional<int> _type;
    bool _fahrenheit = false;
    bool _writing = false;
    QList<ChoiceRow *> _rows;
    QScrollArea *_area = nullptr;
    ScaleButton *_celsius;
    ScaleButton *_fahrenheitButton;
    QLabel *_note;
};

} // namespace keldra
