#pragma once
// One parameter in a list: its code badge (amber while the alternative meaning is in force),
// both names, the register and range, and the value as the service holds it. A tap reads the
// parameter and then opens its edit dialog.

#include "catalogue/register_metadata.h"
#include "shell/navigator.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace keldra {

class BusySpinner;
class ModbusService;

// What a row shows, worked out from the service's caches and the effective definition.
struct ParamRowContent {
    QString badge;
    bool altInForce = false;
    QString title;
    QString subtitle;
    QString value;         // the option label or the number text ("--" while unread)
    bool chip = false;     // the value is an option label, shown in a tinted box
    bool valueKnown = false;
    bool writable = false;
    bool operator==(const ParamRowContent &) const = default;
};

ParamRowContent paramRowContent(const ModbusService &service, const ParamDef &def);
// What a screen reader says for a row: "SP, Compressor ON Set Point, 4.0 °C".
QString paramRowSpoken(const ParamRowContent &content);
QString paramRowDescription(const ParamRowContent &content);

// Reads the parameter, then opens its edit dialog, unless the link went on the way, `owner` is
// gone or `stillShown` says the row left the screen. `done` runs when the read ends (while
// `owner` lives), whether or not the dialog opens.
void readThenEdit(PageContext ctx, const ParamDef &def, QObject *owner, std::function<bool()> stillShown,
                  std::function<void()> done);

// A label value (an option's text) in a tinted box.
class ValueChip : public QLabel {
    Q_OBJECT
public:
    explicit ValueChip(const QString &text = QString(), QWidget *parent = nullptr);
    // The width of its text on one line with the box's padding.
    int oneLineWidth() const;
    // One line while there is room: a wrapping label would otherwise ask for a narrow box of
    // two lines even where the text fits on one.
    QSize sizeHint() const override;
};

class ParamRow : public QAbstractButton {
    Q_OBJECT
public:
    ParamRow(PageContext ctx, ParamDef def, QWidget *parent = nullptr);

    const ParamDef &def() const { return _def; }
    const ParamRowContent &content() const { return _content; }
    bool isReading() const { return _reading; }
    // Sets the texts from the service's current state; widgets are kept, only changes are drawn.
    void refresh();
    // Below this width the value goes under the names, so that the names keep room to read.
    static constexpr int narrowWidth = 360;
    bool isNarrow() const { return _narrow; }
    // What the row needs with the value under the names: a row is never held wider by a value
    // that would move down anyway.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _tap();
    void _setReading(bool reading);
    void _arrange(bool narrow);
    int _besideWidth() const;

    PageContext _ctx;
    ParamDef _def;
    ParamRowContent _content;
    bool _reading = false;
    bool _first = true;
    bool _narrow = false;

    QHBoxLayout *_row;
    QVBoxLayout *_texts;
    QLabel *_badge;
    QLabel *_title;
    QLabel *_subtitle;
    ValueChip *_chip;
    QLabel *_value;
    QLabel *_pencil;
    BusySpinner *_spinner;
};

// Colours and fonts shared by the row widget and the painted rows of the long list.
QColor paramBadgeColour(bool altInForce);
QString paramBadgeStyle(bool altInForce);
QString valueChipStyle();

} // namespace keldra
