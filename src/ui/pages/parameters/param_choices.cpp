/*
 * Builds the two radio lists from which a parameter's new value is picked, and paints their rows
 * by hand. A device value arrives as an optional double and is rounded to an int before it is
 * matched against the offered values. ChoiceList leaves its selection in the radio rows
 * themselves. InputTypeChooser instead keeps a type and a scale flag, and every change to them
 * goes through _update(), which brings rows, buttons and note back in line. In both, picked()
 * comes from user clicks alone, so code that sets a selection does not trigger it. Both put their
 * rows in the same kind of scroll area, which must be made after the rows because its height comes
 * from them.
 */
#include "pages/parameters/param_choices.h"

#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace keldra {

namespace {

// Gives nothing for a missing, infinite or NaN value, or for one beyond ±1e9, which keeps the cast
// inside the range of a 32-bit int. Halves round away from zero: 2.5 becomes 3 and -2.5 becomes
// -3.
std::optional<int> rounded(std::optional<double> value) {
    if (!value || !std::isfinite(*value) || std::abs(*value) > 1e9)
        return std::nullopt;
    return static_cast<int>(std::llround(*value));
}

// A list that scrolls within `maxHeight` and is only as tall as it needs below that.
QScrollArea *scrollingList(QWidget *inner, int maxHeight, QWidget *parent) {
    auto *area = new QScrollArea(parent);
    // The inner widget follows the viewport's width, so the rows, which paint their number at the
    // right edge, always span the list.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(inner);
    // The list sits on the dialog's own surface.
    area->viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    inner->setStyleSheet(QStringLiteral("background: transparent;"));
    // Measured once, so `inner` must already hold its rows. With rows 40 high and 2 apart, five
    // need 5 * 40 + 4 * 2 = 208 and fit under a limit of 260; seven need 292 and scroll within
    // 260.
    area->setFixedHeight(qMin(inner->sizeHint().height(), maxHeight));
    // Keyboard focus goes to the rows; the scroll area would otherwise be an extra stop.
    area->setFocusPolicy(Qt::NoFocus);
    return area;
}

// Returns the empty widget and hands its layout back through `layout`. All rows of a list must be
// children of this one widget, since radio buttons exclude each other only among siblings.
QWidget *rowColumn(QWidget *parent, QVBoxLayout **layout) {
    auto *inner = new QWidget(parent);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    *layout = column;
    return inner;
}

// Puts the keyboard on the checked row (the first when none is) and scrolls it into view once
// the list has its geometry.
void focusChecked(const QList<ChoiceRow *> &rows, QScrollArea *area) {
    if (rows.isEmpty())
        return;
    ChoiceRow *target = rows.first();
    for (ChoiceRow *row : rows)
        if (row->isChecked())
            target = row;
    target->setFocus(Qt::OtherFocusReason);
    // With `area` as context the call is dropped if the list is destroyed first. The QPointer
    // covers a row that is deleted while the area lives on.
    QTimer::singleShot(0, area, [area, target = QPointer<ChoiceRow>(target)] {
        if (target)
            area->ensureWidgetVisible(target, 0, 8);
    });
}

// Keeps a row picked from the keyboard in view.
void followSelection(ChoiceRow *row, QScrollArea *area) {
    // Callers connect this after the initial setChecked() calls, so building a list does not
    // scroll it. The captured row is the sender itself and so is alive whenever the signal
    // arrives.
    QObject::connect(row, &QAbstractButton::toggled, area, [row, area](bool on) {
        if (on)
            area->ensureWidgetVisible(row, 0, 8);
    });
}

// Bare declarations without a selector. The caller wraps them in one for its frame, because
// otherwise the border would also be drawn around the labels inside.
QString amberNoticeStyle() {
    return QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px;")
        .arg(css(withOpacity(colors::warmAmber(), 0.08)), css(withOpacity(colors::warmAmber(), 0.35)));
}

} // namespace

// ---- ChoiceRow --------------------------------------------------------------------------------

ChoiceRow::ChoiceRow(const QString &label, int value, QWidget *parent)
    : QRadioButton(label, parent), _value(value), _valueText(QString::number(value)) {
    setCursor(Qt::PointingHandCursor);
    // Makes entering and leaving with the pointer repaint the row; paintEvent() reads underMouse()
    // for the hover fill.
    setAttribute(Qt::WA_Hover);
    setFont(uiFont(14));
    setAccessibleDescription(_valueText);
}

// Changes the shown text only; value() stays what the constructor got. The width hint depends on
// this text, hence updateGeometry(), and the early return spares a new layout when
// InputTypeChooser::_update() passes an unchanged number.
void ChoiceRow::setValueText(const QString &text) {
    if (text == _valueText)
        return;
    _valueText = text;
    setAccessibleDescription(text);
    updateGeometry();
    update();
}

// Measures the label in semi-bold even when the row is not selected, so selecting it does not
// change the hint. For a 100 px label and a 20 px number the width is 44 + 100 + 16 + 20 + 14 =
// 194; paintEvent() then has 194 - 14 - 20 - 12 - 40 = 108 px for the label.
QSize ChoiceRow::sizeHint() const {
    const QFontMetrics label(uiFont(14, QFont::DemiBold));
    const QFontMetrics number(monoFont(12));
    return {44 + label.horizontalAdvance(text()) + 16 + number.horizontalAdvance(_valueText) + 14, 40};
}

// Far narrower than sizeHint(), so a long label does not force the dialog wide; paintEvent()
// elides it instead.
QSize ChoiceRow::minimumSizeHint() const { return {120, 40}; }

// Replaces the style's drawing completely, so focus, hover, checked and disabled all have to be
// shown here.
void ChoiceRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    // The half-pixel inset centres the 1 px focus outline on whole pixels and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Qt::transparent;
    if (on)
        fill = withOpacity(colors::accent(), 0.08);
    else if (underMouse() && isEnabled())
        fill = withOpacity(colors::accent(), 0.04);
    painter.setPen(hasFocus() ? QPen(withOpacity(colors::accent(), 0.7), 1) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 8, 8);

    // A disabled row loses the accent on its mark but keeps the dot, so the selection stays
    // readable during a write.
    const QColor mark = !isEnabled() ? colors::muted() : on ? colors::accent() : colors::muted();
    const QPointF centre(20, height() / 2.0);
    painter.setPen(QPen(mark, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 8, 8);
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(mark);
        painter.drawEllipse(centre, 4.5, 4.5);
    }

    const QFont numberFont = monoFont(12);
    const int numberWidth = QFontMetrics(numberFont).horizontalAdvance(_valueText);
    painter.setFont(numberFont);
    painter.setPen(colors::muted());
    const QRect numberBox(width() - 14 - numberWidth, 0, numberWidth, height());
    painter.drawText(numberBox, Qt::AlignVCenter | Qt::AlignRight, _valueText);

    const QFont labelFont = uiFont(14, on ? QFont::DemiBold : QFont::Normal);
    painter.setFont(labelFont);
    painter.setPen(!isEnabled() ? colors::muted() : on ? colors::accent() : colors::text());
    // The number is placed first and the label gets what remains, less a 12 px gap, so the two
    // cannot overlap.
    const QRect labelBox(40, 0, numberBox.left() - 12 - 40, height());
    painter.drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(labelFont).elidedText(text(), Qt::ElideRight, labelBox.width()));
}

// ---- ChoiceList -------------------------------------------------------------------------------

std::optional<QString> heldButUnoffered(const ParamDef &e, std::optional<double> value) {
    // No usable value, a value without a label and a value that is offered all give nothing. If 7
    // has a label but only 0 and 1 are offered, the label of 7 is returned.
    const auto held = rounded(value);
    if (!held)
        return std::nullopt;
    const auto label = e.optionFor(*held);
    if (!label || e.choiceValues().contains(*held))
        return std::nullopt;
    return label;
}

ChoiceList::ChoiceList(const ParamDef &e, std::optional<double> value, QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // A label here implies that rounded(value) succeeded, which is why it can be dereferenced
    // below without a check.
    if (const auto label = heldButUnoffered(e, value)) {
        auto *frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("noticeFrame"));
        frame->setStyleSheet(QStringLiteral("#noticeFrame {") + amberNoticeStyle() + QLatin1Char('}'));
        auto *row = new QHBoxLayout(frame);
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(8);
        auto *icon = new QLabel(frame);
        icon->setPixmap(glyphPixmap(Glyph::info, colors::warmAmber(), 18));
        _notice = makeLabel(QStringLiteral("Set to ") + *label + QStringLiteral(" (") + QString::number(*rounded(value)) +
                                QStringLiteral("), which this input type does not offer. Pick one of the values "
                                               "below to change it."),
                            uiFont(12.5), colors::warmAmber(), frame);
        _notice->setObjectName(QStringLiteral("heldButUnoffered"));
        _notice->setWordWrap(true);
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(_notice, 1);
        column->addWidget(frame);
    }

    QVBoxLayout *list = nullptr;
    QWidget *inner = rowColumn(this, &list);
    const auto held = rounded(value);
    for (int v : e.choiceValues()) {
        auto *row = new ChoiceRow(e.optionFor(v).value_or(QString::number(v)), v, inner);
        row->setObjectName(QStringLiteral("choiceRow"));
        // An empty `held` equals no value, so an unread parameter starts with no row checked, as
        // does one holding a value that is not offered.
        row->setChecked(held == v);
        // Bound to clicked rather than toggled, so select() and the setChecked() above stay
        // silent.
        connect(row, &QAbstractButton::clicked, this, &ChoiceList::picked);
        list->addWidget(row);
        _rows.append(row);
    }
    _area = scrollingList(inner, 260, this);
    for (ChoiceRow *row : _rows)
        followSelection(row, _area);
    column->addWidget(_area);
}

// The checked row is the only record of the choice. Nothing comes back until a row is checked.
std::optional<int> ChoiceList::selected() const {
    for (ChoiceRow *row : _rows)
        if (row->isChecked())
            return row->value();
    return std::nullopt;
}

// A value that has no row leaves the current selection as it is.
void ChoiceList::select(int value) {
    for (ChoiceRow *row : _rows)
        if (row->value() == value)
            row->setChecked(true);
}

void ChoiceList::setWriting(bool writing) {
    for (ChoiceRow *row : _rows)
        row->setEnabled(!writing);
}

QString ChoiceList::notice() const { return _notice ? _notice->text() : QString(); }

void ChoiceList::focusSelection() { focusChecked(_rows, _area); }

// ---- Input-type chooser -----------------------------------------------------------------------

QString scannerSensorLabel(const ParamDef &def, int type) {
    QString label = def.optionFor(type).value_or(QStringLiteral("Input type ") + QString::number(type));
    if (label.endsWith(QStringLiteral(" C")))
        label.chop(2);
    return label;
}

// One of the "Read in" buttons: filled while selected, outlined otherwise.
class ScaleButton : public QPushButton {
public:
    ScaleButton(const QString &label, QWidget *parent) : QPushButton(label, parent) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumWidth(64);
        setMinimumHeight(34);
        restyle();
    }
    // The style sheet has no rule for the checked state; restyle() picks one of two sheets from
    // isChecked(), so it has to run after setChecked().
    void setSelected(bool selected) {
        setChecked(selected);
        restyle();
    }
    void restyle() {
        const QString accent = colors::accent().name();
        const QString line = colors::line().name();
        const QString muted = colors::muted().name();
        setStyleSheet(isChecked() ? QStringLiteral("QPushButton { background: %1; color: #06161A; border: 1px solid %1; "
                                                   "border-radius: 8px; padding: 6px 14px; }"
                                                   "QPushButton:disabled { background: %2; color: %3; border-color: %2; }")
                                        .arg(accent, line, muted)
                                  : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid "
                                                   "%4; border-radius: 8px; padding: 6px 14px; }"
                                                   "QPushButton:disabled { color: %3; border-color: %2; }")
                                        .arg(accent, line, muted, css(withOpacity(colors::accent(), 0.5))));
    }
};

InputTypeChooser::InputTypeChooser(const ParamDef &def, const ScannerSpec &spec, std::optional<double> value,
                                   QWidget *parent)
    : QWidget(parent), _spec(spec) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    const auto held = rounded(value);
    // Splits the held code into a sensor type and a scale. valueToWrite() joins the two again.
    _type = scannerSensorType(held, _spec);
    _fahrenheit = scannerInputIsFahrenheit(held, _spec);

    QVBoxLayout *list = nullptr;
    QWidget *inner = rowColumn(this, &list);
    for (int type : _spec.inputTypes) {
        auto *row = new ChoiceRow(scannerSensorLabel(def, type), type, inner);
        row->setObjectName(QStringLiteral("inputTypeRow"));
        row->setChecked(_type == type);
        // The state changes before picked() is emitted, so a listener that calls valueToWrite()
        // gets the new code.
        connect(row, &QAbstractButton::clicked, this, [this, type] {
            selectType(type);
            Q_EMIT picked();
        });
        list->addWidget(row);
        _rows.append(row);
    }
    _area = scrollingList(inner, 230, this);
    for (ChoiceRow *row : _rows)
        followSelection(row, _area);
    column->addWidget(_area);

    auto *scale = new QHBoxLayout;
    scale->setSpacing(8);
    scale->addWidget(makeLabel(QStringLiteral("Read in"), uiFont(12.5), colors::muted(), this));
    scale->addStretch(1);
    _celsius = new ScaleButton(QStringLiteral("°C"), this);
    _celsius->setObjectName(QStringLiteral("celsiusButton"));
    _celsius->setAccessibleName(QStringLiteral("Read in °C"));
    _fahrenheitButton = new ScaleButton(QStringLiteral("°F"), this);
    _fahrenheitButton->setObjectName(QStringLiteral("fahrenheitButton"));
    _fahrenheitButton->setAccessibleName(QStringLiteral("Read in °F"));
    // A click on a checkable button flips it by itself, so clicking °C while it is selected would
    // uncheck it. setFahrenheit() ends in _update(), which sets both buttons from the flag again.
    connect(_celsius, &QPushButton::clicked, this, [this] {
        setFahrenheit(false);
        Q_EMIT picked();
    });
    connect(_fahrenheitButton, &QPushButton::clicked, this, [this] {
        setFahrenheit(true);
        Q_EMIT picked();
    });
    scale->addWidget(_celsius);
    scale->addWidget(_fahrenheitButton);
    column->addLayout(scale);

    _note = makeLabel(QStringLiteral("0-20 mA and 0-10 V are not temperatures and have no °F setting."), uiFont(12),
                      colors::muted(), this);
    _note->setObjectName(QStringLiteral("scaleNote"));
    _note->setWordWrap(true);
    column->addWidget(_note);
    // Comes last because _update() uses the rows, both scale buttons and the note.
    _update();
}

std::optional<int> InputTypeChooser::valueToWrite() const {
    if (!_type)
        return std::nullopt;
    return scannerInputTypeValue(*_type, _fahrenheit, _spec);
}

// A type without °F resets the scale for good: going from °F to such a type and back again ends in
// °C.
void InputTypeChooser::selectType(int type) {
    _type = type;
    if (!scannerTypeHasFahrenheit(type, _spec))
        _fahrenheit = false;
    _update();
}

// °F is refused while no type is chosen or the type lacks it. _update() runs even then, to undo
// the button's own toggle.
void InputTypeChooser::setFahrenheit(bool on) {
    if (!_type || !scannerTypeHasFahrenheit(_type, _spec))
        on = false;
    _fahrenheit = on;
    _update();
}

// Goes through _update() because the scale buttons depend on the type as well; the end of a write
// must not enable them for a type without °F.
void InputTypeChooser::setWriting(bool writing) {
    _writing = writing;
    _update();
}

QPushButton *InputTypeChooser::celsiusButton() const { return _celsius; }
QPushButton *InputTypeChooser::fahrenheitButton() const { return _fahrenheitButton; }

// isHidden() reports only explicit hiding, so the text is also returned before the dialog has been
// shown.
QString InputTypeChooser::note() const { return _note->isHidden() ? QString() : _note->text(); }

void InputTypeChooser::focusSelection() { focusChecked(_rows, _area); }

void InputTypeChooser::_update() {
    const bool hasF = scannerTypeHasFahrenheit(_type, _spec);
    for (ChoiceRow *row : _rows) {
        // Qt ignores unchecking the checked button of an exclusive group, so the old row loses its
        // mark when the new one is checked.
        row->setChecked(_type == row->value());
        row->setEnabled(!_writing);
        // value() stays the plain sensor type, while the number beside it is the code for that
        // type in the current scale, so a scale change has to refresh every row.
        row->setValueText(QString::number(scannerInputTypeValue(row->value(), _fahrenheit, _spec)));
    }
    // A row group with nothing checked: QRadioButton keeps one checked once any was, so clear
    // by hand when no type is chosen.
    if (!_type) {
        for (ChoiceRow *row : _rows) {
            row->setAutoExclusive(false);
            row->setChecked(false);
            row->setAutoExclusive(true);
        }
    }
    _celsius->setSelected(!_fahrenheit);
    _fahrenheitButton->setSelected(_fahrenheit);
    _celsius->setEnabled(!_writing && hasF);
    _fahrenheitButton->setEnabled(!_writing && hasF);
    _note->setVisible(!hasF);
}

} // namespace keldra
