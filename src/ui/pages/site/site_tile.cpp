/*
 * Turns one slave's overview into ready texts and colours, and draws them as a custom-painted
 * button. An overview passes through siteTileTexts, a free function that touches no widget, and
 * setOverview copies the result into the labels when something differs. The busy state arrives
 * separately through setBusy and shares the status line with the active state, so the two setters
 * have to agree on who writes it. The background, border, alarm band and focus ring are painted
 * here from the same stored texts, while the labels draw themselves on top as child widgets.
 */
#include "pages/site/site_tile.h"

#include "shell/navigation.h"
#include "shell/theme.h"
#include "widgets/components.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace keldra {

namespace {

QString fixed(double value, int decimals) {
    // "-0.0" reads as a different value from "0.0" to a technician.
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0;
    return QString::number(value, 'f', decimals);
}

// NaN and infinity count as no reading, the same as an empty optional, so they end as "--" and
// never reach the number formatting.
bool present(const std::optional<double> &value) { return value && std::isfinite(*value); }

// A scale of exactly 1.0 means whole degrees, so no decimal is shown; with another scale there is
// one. A value of -18.4 reads "-18.4°C" at scale 0.1 and "-18°C" at 1.0.
QString temperature(const std::optional<double> &value, double scale) {
    return present(value) ? fixed(*value, scale == 1.0 ? 0 : 1) + QStringLiteral("°C") : QStringLiteral("--");
}

// A label is typed text: one long word would not wrap and would widen the tile, so it is given
// places to break (zero-width spaces, shown as nothing).
QString breakable(const QString &text) {
    // The count restarts at each space and after each inserted break, so ordinary words under 12
    // characters are left alone and a 30-letter word gets breaks after its 12th and 24th letters.
    // The result is for display; the stored title stays without them.
    constexpr int run = 12;
    QString out;
    int sinceSpace = 0;
    for (const QChar c : text) {
        out += c;
        sinceSpace = c.isSpace() ? 0 : sinceSpace + 1;
        if (sinceSpace >= run) {
            out += QChar(0x200B);
            sinceSpace = 0;
        }
    }
    return out;
}

// Ignored as the horizontal policy takes the text's own width out of the layout, so a long label
// cannot push its column wider. A label that must keep its natural width has to override this, as
// the set point does.
QLabel *plainLabel(const QFont &font, const QColor &colour, QWidget *parent) {
    QLabel *label = makeLabel(QString(), font, colour, parent);
    // Labels and models come from outside: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The tile's width decides; the text wraps to it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The tile takes the clicks; its texts are read out through the tile's name.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// The model decides what mainTemp means: kilowatts with two decimals for a meter, a temperature
// otherwise. While the model is empty the type tests are skipped and the tile takes the
// temperature form. Only that last form fills setpoint, and an empty setpoint is what later hides
// its label.
SiteTileTexts siteTileTexts(const SlaveOverview &s) {
    SiteTileTexts t;
    const DashboardData &d = s.live;
    t.title = s.title();
    const QString model = s.model.isEmpty() ? QStringLiteral("model not known yet") : s.model;
    t.address = QStringLiteral("Slave %1 · %2").arg(s.slave).arg(model);
    if (!s.model.isEmpty() && d.isMeter()) {
        t.figure = present(s.mainTemp) ? fixed(*s.mainTemp, 2) + QStringLiteral(" kW") : QStringLiteral("--");
    } else if (!s.model.isEmpty() && d.isScanner()) {
        const QString reading = d.channels.isEmpty() ? QStringLiteral("--") : d.channels.first().reading();
        // The unit is dropped along with a missing value, so a scanner with no valid reading does
        // not end in a bare unit.
        const QString unit = d.channels.isEmpty() || !present(s.mainTemp) ? QString() : d.channels.first().unit();
        t.figure = QStringLiteral("Ch 1 ") + reading + unit;
    } else {
        t.figure = temperature(s.mainTemp, d.tempScale);
        t.setpoint = QStringLiteral("Set ") + temperature(s.setpoint, d.tempScale);
    }
    // The colour chosen here has a second use: paintEvent takes stateColour being alarmRed as the
    // sign to draw the alarm border and band. Giving another state that colour would make its tile
    // look like an alarm.
    switch (s.state) {
    case SlaveState::cooling: t.state = QStringLiteral("Cooling"); t.stateColour = colors::accent(); break;
    case SlaveState::defrost: t.state = QStringLiteral("Defrost"); t.stateColour = colors::warmAmber(); break;
    case SlaveState::alarm: t.state = QStringLiteral("Alarm"); t.stateColour = colors::alarmRed(); break;
    case SlaveState::alarmsUnread: t.state = QStringLiteral("Alarms not read"); t.stateColour = colors::warmAmber(); break;
    case SlaveState::noAnswer: t.state = QStringLiteral("No answer"); t.stateColour = colors::grey(); break;
    case SlaveState::idle: t.state = QStringLiteral("Idle"); t.stateColour = colors::blueGrey(); break;
    case SlaveState::unknown: t.state = QStringLiteral("Not read yet"); t.stateColour = colors::muted(); break;
    }
    t.alarms = s.alarmCodes.join(QStringLiteral(" · "));
    // Built from the parts and not from the shown strings, so that a screen reader hears commas
    // and whole words in place of the dots and the short "Set".
    QStringList spoken{t.title, QStringLiteral("slave %1").arg(s.slave), model, t.figure};
    if (!t.setpoint.isEmpty())
        spoken << QStringLiteral("set point ") + temperature(s.setpoint, d.tempScale);
    spoken << t.state;
    if (!s.alarmCodes.isEmpty())
        spoken << QStringLiteral("alarms ") + s.alarmCodes.join(QStringLiteral(", "));
    t.spoken = spoken.join(QStringLiteral(", "));
    return t;
}

// The labels must all exist before setOverview runs at the end, since it writes to each of them.
// The blank overview gives the tile its title, address and placeholders before a first real
// overview comes.
SiteTile::SiteTile(int slave, QWidget *parent) : QAbstractButton(parent), _slave(slave) {
    setObjectName(QStringLiteral("siteTile"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // A button's role is Button: its labels would be drawn in ButtonText, not their own colours.
    setBackgroundRole(QPalette::Window);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(18, 16, 18, 16);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    _title = plainLabel(uiFont(16, QFont::DemiBold), colors::text(), this);
    _title->setObjectName(QStringLiteral("siteTileTitle"));
    _chip = new Pill(this);
    _chip->setObjectName(QStringLiteral("siteTileChip"));
    _chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    _address = plainLabel(monoFont(12), colors::muted(), this);
    _address->setObjectName(QStringLiteral("siteTileAddress"));
    _figure = plainLabel(uiFont(26, QFont::DemiBold), colors::accent(), this);
    _figure->setObjectName(QStringLiteral("siteTileFigure"));
    _setpoint = plainLabel(uiFont(13), colors::warmAmber(), this);
    _setpoint->setObjectName(QStringLiteral("siteTileSetpoint"));
    _setpoint->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    // Short and on one line: the figure beside it gives way.
    _setpoint->setWordWrap(false);
    // Undoes the Ignored policy from plainLabel: without its own width the set point could be
    // squeezed to nothing, because column 0 takes all the spare space.
    _setpoint->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _alarms = plainLabel(monoFont(12, QFont::DemiBold), colors::alarmRed(), this);
    _alarms->setObjectName(QStringLiteral("siteTileAlarms"));
    _status = plainLabel(uiFont(12), colors::accent(), this);
    _status->setObjectName(QStringLiteral("siteTileStatus"));
    grid->addWidget(_title, 0, 0);
    grid->addWidget(_chip, 0, 1, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(_address, 1, 0, 1, 2);
    grid->addWidget(_figure, 2, 0);
    grid->addWidget(_setpoint, 2, 1, Qt::AlignRight | Qt::AlignBottom);
    grid->addWidget(_alarms, 3, 0, 1, 2);
    grid->addWidget(_status, 4, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    // A tile taller than its texts (a neighbour in its row has more lines) keeps them at the top.
    grid->setRowStretch(5, 1);
    _alarms->hide();
    _status->hide();
    SlaveOverview blank;
    blank.slave = slave;
    setOverview(blank);
}

void SiteTile::setOverview(const SlaveOverview &overview) {
    SiteTileTexts texts = siteTileTexts(overview);
    const bool active = overview.active;
    // State and colours need no test of their own here, as both are part of the texts. The title
    // test lets the first call through, when _texts is still empty.
    if (texts == _texts && active == _active && !_texts.title.isEmpty())
        return; // a notification that changed nothing draws nothing
    _texts = std::move(texts);
    _active = active;
    _title->setText(breakable(_texts.title));
    _address->setText(_texts.address);
    _figure->setText(_texts.figure);
    // The last known figures stay readable but lose their colour, so they are not taken for
    // current ones.
    const bool silent = overview.state == SlaveState::noAnswer;
    setLabelColour(_figure, silent ? colors::muted() : colors::accent());
    setLabelColour(_setpoint, silent ? colors::muted() : colors::warmAmber());
    _setpoint->setText(_texts.setpoint);
    _setpoint->setVisible(!_texts.setpoint.isEmpty());
    _alarms->setText(_texts.alarms);
    _alarms->setVisible(!_texts.alarms.isEmpty());
    const QColor c = _texts.stateColour;
    _chip->set(_texts.state.toUpper(), c, withOpacity(c, 0.08), withOpacity(c, 0.35));
    // While busy, the status line belongs to setBusy. A new overview still updates _active, and
    // setBusy(false) then writes the line from it.
    if (!_busy) {
        _status->setText(_active ? QStringLiteral("Shown on the pages") : QString());
        _status->setVisible(_active);
    }
    _updateSpoken();
    update();
}

// Leaving the busy state restores what _active calls for, including a change that came in
// meanwhile through setOverview.
void SiteTile::setBusy(bool busy) {
    if (busy == _busy)
        return;
    _busy = busy;
    _status->setText(busy ? QStringLiteral("Connecting…") : _active ? QStringLiteral("Shown on the pages") : QString());
    _status->setVisible(busy || _active);
    _updateSpoken();
    update();
}

// Run after each change to the texts, _active or _busy, since the spoken name combines all three.
// Busy wins over active, as on the status line.
void SiteTile::_updateSpoken() {
    QString spoken = _texts.spoken;
    if (_busy)
        spoken += QStringLiteral(", connecting");
    else if (_active)
        spoken += QStringLiteral(", shown on the pages");
    if (accessibleName() != spoken)
        setAccessibleName(spoken);
    setText(_texts.title); // what a style or a test reads as the button's text
}

QSize SiteTile::sizeHint() const {
    const int w = 300;
    return {w, heightForWidth(w)};
}

QSize SiteTile::minimumSizeHint() const {
    const int w = 200;
    return {w, heightForWidth(w)};
}

// The wrapped labels make the height depend on the width, so both size hints ask here with their
// own width instead of giving a fixed height.
int SiteTile::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void SiteTile::keyPressEvent(QKeyEvent *event) {
    // Space is the button's own; Enter chooses the tile too.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        event->accept();
        // Goes through the button's own clicked signal, so whoever listens for a mouse click gets
        // the key as well.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// The base class is not called, so no native button face appears. Later steps cover earlier ones:
// surface, alarm band, busy tint, then the focus ring.
void SiteTile::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the focus ring: drawn half a pixel outside this box with a 2-pixel
    // pen, it covers 0 to 2 pixels from the widget's edge and is not clipped.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QLinearGradient surface(box.topLeft(), box.bottomRight());
    surface.setColorAt(0, colors::raisedTop());
    surface.setColorAt(1, colors::card());
    const QColor stateColour = _texts.stateColour;
    const bool alarm = stateColour == colors::alarmRed();
    // Alarm outranks active. Hover then replaces either border, but not on a focused tile, which
    // has its ring; the red band still marks an alarm under the mouse.
    QColor border = alarm ? withOpacity(colors::alarmRed(), 0.55) : _active ? withOpacity(colors::accent(), 0.55) : colors::line();
    if (underMouse() && !hasFocus())
        border = withOpacity(colors::accent(), 0.35);
    painter.setPen(QPen(border, 1));
    painter.setBrush(surface);
    painter.drawRoundedRect(box, 14, 14);
    if (alarm) {
        // A red band at the left edge: an alarm is seen across the room.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors::alarmRed());
        // Starts and ends 14 pixels from the corners, which is the corner radius, so the band
        // stays on the straight part of the edge.
        painter.drawRoundedRect(QRectF(box.left(), box.top() + 14, 3, box.height() - 28), 1.5, 1.5);
    }
    if (_busy)
        painter.fillRect(box.adjusted(1, 1, -1, -1), withOpacity(colors::accent(), 0.05));
    if (hasFocus()) {
        painter.setPen(QPen(colors::accent(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(-0.5, -0.5, 0.5, 0.5), 14, 14);
    }
}

} // namespace keldra
