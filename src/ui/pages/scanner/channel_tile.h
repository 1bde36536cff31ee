#pragma once
// One scanner channel as the home grid shows it: "CH" + number with its alarm lamps, the reading
// in large type shrunk to fit with the state chip beside it, and the caption (input type and
// unit, and the raw word of an open input). The border says alarm (red) or saturation (amber).

#include "catalogue/register_metadata.h"
#include "catalogue/scanner.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;

namespace keldra {

class AlarmLamp;

// The chip's label for the channel's state: empty while measuring, otherwise "SKIPPED",
// "SAT LOW", "SAT HIGH", "SAT LOW+HIGH", "CLIP " + code or "NOT READ".
QString channelChipText(const ScannerChannel &channel);
// The caption of a tile: input type and unit, with " · PV raw " + the word for an open input.
QString channelTileCaption(const ScannerChannel &channel, const QList<ParamDef> &params);
// How the tile reads to a screen reader: "Channel 3, 25.3 °C, alarm 1 active".
QString channelSpokenText(const ScannerChannel &channel);
QColor channelReadingColour(const ScannerChannel &channel);
QColor channelBorderColour(const ScannerChannel &channel);

// Text drawn in one colour, cut with an ellipsis after at most `maxLines` lines. The whole text
// is its accessible name and, when cut, its tooltip.
class ElidedText : public QWidget {
    Q_OBJECT
public:
    ElidedText(int maxLines, const QFont &font, const QColor &colour, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return _text; }
    void setColour(const QColor &colour);
    bool isElided() const { return _elided; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QStringList _lines(int width, bool *elided) const;
    void _relayout();
    int _maxLines;
    QString _text;
    QColor _colour;
    bool _elided = false;
};

// The state of a channel in a small boxed label; nothing while the channel measures.
class ChannelStateChip : public QWidget {
    Q_OBJECT
public:
    explicit ChannelStateChip(QWidget *parent = nullptr);
    void setChannel(const ScannerChannel &channel);
    QString text() const { return _text; }
    QColor colour() const { return _colour; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    QColor _colour;
};

class ChannelTile : public QFrame {
    Q_OBJECT
public:
    explicit ChannelTile(int number, QWidget *parent = nullptr);
    // Sets the texts and colours of the channel; params are the model's definitions (for the
    // input type's label).
    void setChannel(const ScannerChannel &channel, const QList<ParamDef> &params);

    int number() const { return _number; }
    QString reading() const;
    QColor readingColour() const;
    QString caption() const;
    QColor borderColour() const { return _border; }
    ChannelStateChip *chip() const { return _chip; }
    AlarmLamp *lamp1() const { return _lamp1; }
    AlarmLamp *lamp2() const { return _lamp2; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _number;
    QColor _border;
    AlarmLamp *_lamp1;
    AlarmLamp *_lamp2;
    class ChannelReadingText *_reading;
    ChannelStateChip *_chip;
    ElidedText *_caption;
};

} // namespace keldra
