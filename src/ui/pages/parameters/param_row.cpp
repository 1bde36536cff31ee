/*
 * Turns a parameter definition and the service's caches into the text of a list row, draws that
 * row, and reads the parameter again before its edit dialog opens. paramRowContent builds a plain
 * value that refresh compares with the last one, so widgets are touched only when something shown
 * has changed. A click goes through _tap to readThenEdit, which awaits the bus and then comes back
 * to the row, if it still exists, to end the spinner and open the dialog. Width drives a second
 * path: resizeEvent picks a wide or narrow arrangement, and _arrange moves the value between the
 * two layouts.
 */
#include "pages/parameters/param_row.h"

#include "bus/modbus_service.h"
#include "pages/parameters/param_dialog.h"
#include "pages/parameters/param_groups.h"
#include "shell/theme.h"
#include "widgets/busy_spinner.h"
#include "widgets/components.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <cmath>

namespace keldra {

namespace {

// A lost link is kept apart from a read that ended without a value: the first opens no dialog, the
// second opens it with an empty value.
struct EditRead {
    bool linkLost = false;
    std::optional<double> value;
};

// Takes its arguments by value: the row may go while the read waits.
QCoro::Task<EditRead> readForEdit(ModbusService &service, ParamDef def) {
    try {
        // Awaited into a variable first: g++ 12 destroys a co_await result inside a braced
        // initialiser twice.
        const std::optional<double> value = co_await service.readParam(def);
        co_return EditRead{false, value};
    } catch (const ModbusException &) {
        // Only a lost link comes through as an error; the dialog has nothing to write to then.
        co_return EditRead{true, std::nullopt};
    }
}

} // namespace

QColor paramBadgeColour(bool altInForce) { return altInForce ? colors::warmAmber() : colors::accent(); }

// The fill takes 10 % of the badge colour and the border 45 %. Both go through css() because
// QColor::name() without a format drops the alpha.
QString paramBadgeStyle(bool altInForce) {
    const QColor colour = paramBadgeColour(altInForce);
    return QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 6px; padding: 2px 6px;")
        .arg(colour.name(), css(withOpacity(colour, 0.10)), css(withOpacity(colour, 0.45)));
}

QString valueChipStyle() {
    return QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 3px 8px;")
        .arg(colors::accent().name(), css(withOpacity(colors::accent(), 0.12)));
}

// The cache is asked with the definition as listed, while code, range, options and number format
// come from the effective one, so they follow the meaning in force. Title and register number stay
// those of the listed definition.
ParamRowContent paramRowContent(const ModbusService &service, const ParamDef &def) {
    ParamRowContent c;
    const std::optional<double> v = service.cachedValue(def);
    const ParamDef e = service.effective(def);
    c.badge = e.code;
    // Both parts are needed: a definition without an alternative has no code to compare, and one
    // with it counts as amber only while the effective code is the alternative's.
    c.altInForce = def.alt && e.code == def.alt->code;
    c.title = def.dualName();
    const QString reg = QStringLiteral("Reg ") + QString::number(def.displayNumber());
    c.writable = e.writable;
    if (e.writable) {
        c.subtitle = reg;
        // A choice list gives no caption, so its subtitle stays at the register alone, as in "Reg
        // 12".
        if (const auto caption = rangeCaption(service, e))
            c.subtitle += QStringLiteral(" · ") + *caption;
    } else {
        c.subtitle = reg + QStringLiteral(" · read-only");
    }
    // NaN counts as not read, just like an empty cache, and must not reach the option lookup
    // below.
    c.valueKnown = v && !std::isnan(*v);
    if (const auto label = e.optionFor(c.valueKnown ? v : std::nullopt)) {
        c.chip = true;
        c.value = *label;
    } else {
        c.value = service.fmtParam(e, v);
    }
    return c;
}

QString paramRowSpoken(const ParamRowContent &c) {
    return c.badge + QStringLiteral(", ") + c.title + QStringLiteral(", ") + (c.valueKnown ? c.value : QStringLiteral("not read"));
}

QString paramRowDescription(const ParamRowContent &c) {
    return c.subtitle + (c.writable ? QStringLiteral(" · press to edit") : QString());
}

// The callbacks are moved into the continuation, which outlives this call. Tying it to `owner`
// means that neither `done` nor the dialog runs once the owner is destroyed.
void readThenEdit(PageContext ctx, const ParamDef &def, QObject *owner, std::function<bool()> stillShown,
                  std::function<void()> done) {
    ModbusService &service = ctx.service;
    QCoro::connect(readForEdit(service, def), owner,
                   [ctx, def, stillShown = std::move(stillShown), done = std::move(done)](const EditRead &read) {
                       // Comes before the checks, so the caller leaves its reading state even when
                       // they stop the dialog.
                       if (done)
                           done();
                       // The state is asked again because the link can go down after a read that
                       // itself succeeded.
                       if (read.linkLost || ctx.service.state() != LinkState::connected)
                           return;
                       if (stillShown && !stillShown())
                           return;
                       ParamDialog::openFor(ctx, def, read.value);
                   });
}

ValueChip::ValueChip(const QString &text, QWidget *parent) : QLabel(text, parent) {
    setFont(uiFont(12.5, QFont::DemiBold));
    setStyleSheet(valueChipStyle());
}

// The 30 px cover the 8 px of padding on both sides from valueChipStyle and leave 14 px to spare,
// so that rounding does not force a wrap.
int ValueChip::oneLineWidth() const { return fontMetrics().horizontalAdvance(text()) + 30; }

QSize ValueChip::sizeHint() const {
    if (!wordWrap())
        return QLabel::sizeHint();
    // A text of 100 px gives a width of 130. One of 250 px would give 280, but a maximum of 220
    // cuts it there and the height then allows for the wrapped lines.
    const int width = qMin(qMax(minimumSizeHint().width(), oneLineWidth()), maximumWidth());
    return {width, heightForWidth(width)};
}

ParamRow::ParamRow(PageContext ctx, ParamDef def, QWidget *parent)
    : QAbstractButton(parent), _ctx(ctx), _def(std::move(def)) {
    setObjectName(QStringLiteral("paramRow"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint on enter and leave, which the hover fill in paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    // Not fixed at its size hint: a name that wraps to more lines than the hint's makes it taller.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto *row = new QHBoxLayout(this);
    _row = row;
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);

    _badge = new QLabel(this);
    _badge->setObjectName(QStringLiteral("paramBadge"));
    _badge->setFont(monoFont(12, QFont::Bold));
    _badge->setAlignment(Qt::AlignCenter);
    _badge->setMinimumWidth(48);
    row->addWidget(_badge, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    _texts = texts;
    texts->setSpacing(2);
    _title = makeLabel(QString(), uiFont(14, QFont::Medium), colors::text(), this);
    _title->setObjectName(QStringLiteral("paramTitle"));
    _title->setWordWrap(true);
    _subtitle = makeLabel(QString(), uiFont(12), colors::muted(), this);
    _subtitle->setObjectName(QStringLiteral("paramSubtitle"));
    _subtitle->setWordWrap(true);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);

    _chip = new ValueChip(QString(), this);
    _chip->setObjectName(QStringLiteral("paramChip"));
    _chip->setWordWrap(true);
    _chip->setMaximumWidth(220);
    _chip->setAlignment(Qt::AlignCenter);
    _value = makeLabel(QString(), monoFont(14, QFont::Bold), colors::text(), this);
    _value->setObjectName(QStringLiteral("paramValue"));
    row->addWidget(_chip, 0, Qt::AlignVCenter);
    row->addWidget(_value, 0, Qt::AlignVCenter);

    _pencil = new QLabel(this);
    _pencil->setObjectName(QStringLiteral("paramEdit"));
    _pencil->setPixmap(glyphPixmap(Glyph::pencil, colors::muted(), 16));
    _pencil->setFixedSize(18, 18);
    _spinner = new BusySpinner(18, QStringLiteral("Reading"), this);
    _spinner->hide();
    row->addWidget(_pencil, 0, Qt::AlignVCenter);
    row->addWidget(_spinner, 0, Qt::AlignVCenter);

    // The row is the one target of the pointer; its labels only show.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(this, &QAbstractButton::clicked, this, &ParamRow::_tap);
    // Has to come last, as it writes to the widgets made above.
    refresh();
}

// Cheap to call often: with unchanged content it ends after the enabled state.
void ParamRow::refresh() {
    const ParamRowContent c = paramRowContent(_ctx.service, _def);
    // Set before the comparison, since the link state is no part of the content and a change of it
    // alone would otherwise be missed.
    setEnabled(_ctx.service.state() == LinkState::connected);
    // The first call must go through even if the content equals a default one, or the widgets
    // would keep their initial look.
    if (c == _content && !_first)
        return;
    const bool badgeChanged = _first || c.altInForce != _content.altInForce;
    _first = false;
    _content = c;
    _badge->setText(c.badge);
    if (badgeChanged)
        _badge->setStyleSheet(paramBadgeStyle(c.altInForce));
    _title->setText(c.title);
    _subtitle->setText(c.subtitle);
    _chip->setVisible(c.chip);
    _value->setVisible(!c.chip);
    if (c.chip) {
        _chip->setText(c.value);
        // One line while it fits; only a long label wraps, so the name keeps its room.
        // Capped so that badge, name and chip share a row a little wider than a narrow window's.
        _chip->setMinimumWidth(qMin(_chip->oneLineWidth(), 110));
    } else
        _value->setText(c.value);
    setLabelColour(_value, c.valueKnown ? colors::text() : colors::muted());
    // A refresh can arrive in the middle of a read, and the pencil must not come back beside the
    // spinner.
    _pencil->setVisible(c.writable && !_reading);
    _pencil->setAccessibleName(QStringLiteral("Edit ") + c.badge);
    setAccessibleName(paramRowSpoken(c));
    setAccessibleDescription(paramRowDescription(c));
    setToolTip(c.writable ? QStringLiteral("Edit ") + c.badge : QStringLiteral("Show ") + c.badge);
}

namespace {

// A minimum set by setMinimumWidth is not part of minimumSizeHint, so the larger of the two is
// taken.
int minimumWidthOf(const QWidget *w) { return qMax(w->minimumWidth(), w->minimumSizeHint().width()); }

} // namespace

// The width the value and its gap take beside the names.
int ParamRow::_besideWidth() const {
    // Goes by the content and not by isVisible(), which is false for children of a row not yet
    // shown.
    const QWidget *value = _content.chip ? static_cast<const QWidget *>(_chip) : _value;
    return minimumWidthOf(value) + _row->spacing();
}

// While narrow, the layout already has the value under the names and its own answer holds. While
// wide, the width is worked out as if the value had moved.
QSize ParamRow::minimumSizeHint() const {
    QSize size = QAbstractButton::minimumSizeHint();
    if (!_narrow) {
        // The names then need only their own room; the value takes a line of its own.
        const int names = qMax(minimumWidthOf(_title), minimumWidthOf(_subtitle));
        const int value = _besideWidth() - _row->spacing();
        // With a layout minimum of 300, names of 90, a value of 110 and a gap of 12, this gives
        // 300 - 122 - 90 + 110 = 198.
        size.setWidth(size.width() - _besideWidth() - names + qMax(names, value));
    }
    return size;
}

void ParamRow::resizeEvent(QResizeEvent *event) {
    // Wide enough for the value beside the names, and for the names to read beside it.
    const int besideNeeds = QAbstractButton::minimumSizeHint().width() + (_narrow ? _besideWidth() : 0);
    // While narrow, the layout's minimum lacks the room beside the names, so it is added above.
    // Both arrangements are thus measured by what the wide one would need.
    _arrange(width() < qMax(narrowWidth, besideNeeds));
    QAbstractButton::resizeEvent(event);
}

// Returning early on an unchanged arrangement matters because updateGeometry below can lead to
// another resize.
void ParamRow::_arrange(bool narrow) {
    if (narrow == _narrow)
        return;
    _narrow = narrow;
    // Taking a widget out of a layout that does not hold it does nothing, so both layouts can be
    // tried without asking which one has it.
    for (QWidget *value : {static_cast<QWidget *>(_chip), static_cast<QWidget *>(_value)}) {
        _row->removeWidget(value);
        _texts->removeWidget(value);
    }
    if (narrow) {
        _texts->addWidget(_chip, 0, Qt::AlignLeft);
        _texts->addWidget(_value, 0, Qt::AlignLeft);
    } else {
        // Looked up after the removal, which shifts the indexes. Inserting the value first and the
        // chip at the same index gives the order chip, value, pencil.
        const int at = _row->indexOf(_pencil);
        _row->insertWidget(at, _value, 0, Qt::AlignVCenter);
        _row->insertWidget(at, _chip, 0, Qt::AlignVCenter);
    }
    updateGeometry();
}

// Read-only rows take this path too; they differ by a hidden pencil and the "Show" tool tip. The
// reading flag keeps a second tap from starting another read and opening a second dialog.
void ParamRow::_tap() {
    if (_reading || _ctx.service.state() != LinkState::connected)
        return;
    _setReading(true);
    QPointer<ParamRow> self(this);
    readThenEdit(
        _ctx, _def, this, [self] { return self && self->isVisible(); },
        [self] {
            if (self)
                self->_setReading(false);
        });
}

void ParamRow::_setReading(bool reading) {
    _reading = reading;
    _spinner->setVisible(reading);
    // Uses the content of the last refresh, so the pencil returns on writable rows alone.
    _pencil->setVisible(_content.writable && !reading);
}

void ParamRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the one-pixel border on pixel centres, where it is sharp and not
    // cut off at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = colors::card();
    if (isDown())
        fill = colors::raisedTop().lighter(115);
    else if (underMouse() && isEnabled())
        fill = colors::raisedTop();
    const QColor border = hasFocus() ? withOpacity(colors::accent(), 0.7) : colors::line();
    painter.setPen(QPen(border, hasFocus() ? 1.5 : 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 12, 12);
}

// Enter and Return click at once, and accepting the event keeps it from reaching a parent. click()
// does nothing on a disabled row, and the remaining keys, Space among them, stay with the base
// class.
void ParamRow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace keldra
