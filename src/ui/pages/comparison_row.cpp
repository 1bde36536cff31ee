/*
 * Lays out and draws the rows of a comparison table without Qt layouts: a header of captions, and
 * lines that set a device value beside a file value. ComparisonColumns::place is the one source of
 * the cell rectangles; header and line both call it from resizeEvent, so their columns agree when
 * they have the same width and the same check-box setting. A line fixes its texts, fonts and
 * colours in its constructor from its ConfigDiff; later events here only move its children or
 * repaint it.
 */
#include "pages/comparison_row.h"

#include "shell/theme.h"
#include "widgets/components.h"

#include <QCheckBox>
#include <QEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>

namespace keldra {

namespace {

// The fixed offsets in ComparisonLine::resizeEvent add up to this: 10 above, 20 for the name, 2
// between, 16 for the label and 10 below make 58. Change them together.
constexpr int lineHeight = 58;
constexpr int headerHeight = 30;

QFont captionFont() { return uiFont(10.5, QFont::DemiBold, 1.2); }

QLabel *centredLabel(const QFont &font, const QColor &colour, QWidget *parent) {
    auto *label = makeLabel(QString(), font, colour, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// Works inwards from both edges: check box from the left, status from the right, and the rest is
// shared by the other three cells. For width 800 with a check box, x is 48, status starts at 692,
// free is 614, each value gets 153 and the parameter 308.
ComparisonColumns ComparisonColumns::place(int width, int height, bool withCheck) {
    ComparisonColumns c;
    int x = padding;
    const int right = width - padding;
    if (withCheck) {
        c.check = QRect(x, 0, checkWidth, height);
        x += checkWidth;
    }
    const int statusWidth = width < 560 ? 74 : 96;
    c.status = QRect(right - statusWidth, 0, statusWidth, height);
    // Narrow windows give the values a larger share, so that a value with its unit still fits.
    const double parameterShare = width < 560 ? 1.3 : 2.0;
    // One gap before the status cell and two between the three cells are taken off first. A width
    // too small for the fixed parts gives 0, never a negative cell width.
    const int free = qMax(0, c.status.left() - gap - x - 2 * gap);
    const int valueWidth = int(free / (parameterShare + 2.0));
    // The parameter takes what the rounding down of valueWidth leaves over, so the cells fill the
    // space exactly and the file cell ends one gap before the status.
    const int parameterWidth = free - 2 * valueWidth;
    c.parameter = QRect(x, 0, parameterWidth, height);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 before the gap.
    c.current = QRect(c.parameter.right() + 1 + gap, 0, valueWidth, height);
    c.file = QRect(c.current.right() + 1 + gap, 0, valueWidth, height);
    return c;
}

QString valueWithUnit(const QString &value, const QString &unit) {
    // Only the start of the value is tested: "4.0" and "-.5" count as numbers and take the unit,
    // "Off" and "—" do not.
    static const QRegularExpression numberStart(QStringLiteral("^[-+]?\\.?[0-9]"));
    const QString v = value.trimmed();
    const QString u = unit.trimmed();
    if (!u.isEmpty() && numberStart.match(v).hasMatch())
        return v + QLatin1Char(' ') + u;
    return v;
}

// --- ElidedLabel ---------------------------------------------------------------------------------

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    // Ignored lets a layout make the label narrower than its text; sizeHint still reports the full
    // width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Plain text keeps markup characters literal, so the width measured in isElided is that of the
    // text drawn.
    setTextFormat(Qt::PlainText);
}

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QSize ElidedLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(text()), fontMetrics().height()}; }

bool ElidedLabel::isElided() const { return fontMetrics().horizontalAdvance(text()) > contentsRect().width(); }

// Replaces QLabel's own painting, which would clip the text instead of ending it with an ellipsis.
// text() itself stays whole.
void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const QRect area = contentsRect();
    painter.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

// --- ComparisonHeader ----------------------------------------------------------------------------

ComparisonHeader::ComparisonHeader(bool withCheck, QWidget *parent) : QWidget(parent), _withCheck(withCheck) {
    setObjectName(QStringLiteral("comparisonHeader"));
    setFixedHeight(headerHeight);
    _parameter = makeLabel(QStringLiteral("PARAMETER"), captionFont(), colors::muted(), this);
    _current = centredLabel(captionFont(), colors::muted(), this);
    _current->setText(QStringLiteral("CURRENT"));
    _file = centredLabel(captionFont(), colors::muted(), this);
    _file->setText(QStringLiteral("PDF"));
    _status = centredLabel(captionFont(), colors::muted(), this);
    _status->setText(QStringLiteral("STATUS"));
    _parameter->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QSize ComparisonHeader::sizeHint() const { return {400, headerHeight}; }

void ComparisonHeader::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const ComparisonColumns c = ComparisonColumns::place(width(), height(), _withCheck);
    _parameter->setGeometry(c.parameter);
    _current->setGeometry(c.current);
    _file->setGeometry(c.file);
    _status->setGeometry(c.status);
}

// --- ComparisonLine ------------------------------------------------------------------------------

ComparisonLine::ComparisonLine(const ConfigDiff &diff, bool withCheck, bool rawFileValues, QWidget *parent)
    : QWidget(parent), _diff(diff) {
    setObjectName(QStringLiteral("comparisonLine"));
    setFixedHeight(lineHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Used for accessibility only; on screen the code and the name are separate labels.
    const QString title = diff.code.isEmpty() ? diff.parameter : diff.code + QLatin1Char(' ') + diff.parameter;
    if (withCheck) {
        _check = new QCheckBox(this);
        _check->setObjectName(QStringLiteral("lineCheck"));
        _check->setEnabled(diff.applicable());
        _check->setAccessibleName(QStringLiteral("Write ") + title);
        _check->setCursor(Qt::PointingHandCursor);
        // Focus events go to the check box, not to the line, so the line has to watch for them to
        // repaint its frame.
        _check->installEventFilter(this);
    }
    if (!diff.code.isEmpty()) {
        _code = makeLabel(diff.code, monoFont(13, QFont::Bold), colors::accent(), this);
        _code->setObjectName(QStringLiteral("lineCode"));
    }
    _name = new ElidedLabel(diff.parameter, this);
    _name->setObjectName(QStringLiteral("lineName"));
    _name->setFont(uiFont(13));
    setLabelColour(_name, colors::text());
    _name->setToolTip(diff.parameter);
    _label = new ElidedLabel(diff.label, this);
    _label->setObjectName(QStringLiteral("lineLabel"));
    _label->setFont(monoFont(11));
    setLabelColour(_label, colors::muted());

    const QFont valueFont = uiFont(13, diff.changed ? QFont::Bold : QFont::Normal);
    _current = centredLabel(valueFont, colors::text(), this);
    _current->setObjectName(QStringLiteral("lineCurrent"));
    _current->setWordWrap(true);
    _current->setText(valueWithUnit(diff.deviceValue, diff.unit));
    QString fileText = rawFileValues ? diff.fileValue.trimmed() : valueWithUnit(diff.fileValue, diff.unit);
    // Raw values may come without text; the number itself is then shown, so a fileRaw of 40 reads
    // "40". Without either, the cell stays empty.
    if (rawFileValues && fileText.isEmpty() && diff.fileRaw)
        fileText = QString::number(*diff.fileRaw);
    _file = centredLabel(valueFont, diff.changed ? colors::alarmRed() : colors::text(), this);
    _file->setObjectName(QStringLiteral("lineFile"));
    _file->setWordWrap(true);
    _file->setText(fileText);
    _status = centredLabel(monoFont(11, QFont::Bold, 0.8), diff.changed ? colors::alarmRed() : colors::okGreen(), this);
    _status->setObjectName(QStringLiteral("lineStatus"));
    _status->setText(diff.changed ? QStringLiteral("CHANGED") : QStringLiteral("MATCH"));
    for (QLabel *value : {_current, _file})
        value->setToolTip(value->text());

    // The whole line is one readable item; its labels are readable one by one too.
    setAccessibleName(title);
    QString state = diff.changed ? QStringLiteral("changed") : QStringLiteral("match");
    if (withCheck && !diff.applicable() && diff.changed)
        state += QStringLiteral(", cannot be written");
    // The four texts go into one arg() call, which replaces all the places in a single pass; a
    // "%1" inside a value is therefore left as it is.
    setAccessibleDescription(QStringLiteral("%1; current %2; file %3; %4")
                                 .arg(diff.label, _current->text(), _file->text(), state));
    if (_check)
        _check->setAccessibleDescription(accessibleDescription());
}

QString ComparisonLine::currentText() const { return _current->text(); }
QString ComparisonLine::fileText() const { return _file->text(); }
QString ComparisonLine::statusText() const { return _status->text(); }

QSize ComparisonLine::sizeHint() const { return {400, lineHeight}; }

void ComparisonLine::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // _check exists exactly when the constructor got withCheck, so this matches a header built
    // with the same flag.
    const ComparisonColumns c = ComparisonColumns::place(width(), height(), _check != nullptr);
    if (_check) {
        const QSize box = _check->sizeHint();
        _check->setGeometry(QRect(QPoint(c.check.left(), c.check.center().y() - box.height() / 2), box));
    }
    const int top = 10;
    const int nameHeight = 20;
    int x = c.parameter.left();
    if (_code) {
        // The code may use at most two fifths of the parameter cell, 123 of 308 pixels for
        // instance, so that a long code leaves room for the name.
        const int codeWidth = qMin(_code->sizeHint().width(), c.parameter.width() * 2 / 5);
        _code->setGeometry(x, top, codeWidth, nameHeight);
        x += codeWidth + 8;
    }
    _name->setGeometry(x, top, qMax(0, c.parameter.right() + 1 - x), nameHeight);
    _label->setGeometry(c.parameter.left(), top + nameHeight + 2, c.parameter.width(), 16);
    _current->setGeometry(c.current.adjusted(0, 4, 0, -4));
    _file->setGeometry(c.file.adjusted(0, 4, 0, -4));
    _status->setGeometry(c.status);
}

// A changed line gets a tinted box, and a focused one an accent frame around it. The box is inset
// so that the 1.5 pixel pen is not cut off at the widget's edge.
void ComparisonLine::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 2, -1, -2);
    const bool focused = _check && _check->hasFocus();
    painter.setPen(focused ? QPen(colors::accent(), 1.5) : Qt::NoPen);
    painter.setBrush(_diff.changed ? withOpacity(colors::warmAmber(), 0.07) : QColor(Qt::transparent));
    painter.drawRoundedRect(box, 10, 10);
    // The separator is left out where a tint or a frame already sets the line apart. The half
    // pixel puts the pen on the middle of the last pixel row, which keeps the line sharp under
    // antialiasing.
    if (!_diff.changed && !focused) {
        painter.setPen(QPen(colors::line(), 1));
        painter.drawLine(QPointF(ComparisonColumns::padding, height() - 0.5),
                         QPointF(width() - ComparisonColumns::padding, height() - 0.5));
    }
}

bool ComparisonLine::eventFilter(QObject *watched, QEvent *event) {
    // The check box has no text to frame: the whole line shows where the keyboard is.
    if (watched == _check && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // The event is only observed, not consumed, so the check box still handles its own focus
    // change.
    return QWidget::eventFilter(watched, event);
}

} // namespace keldra
