#pragma once
// The relay outputs of a controller as a strip of small columns: icon and tag, an ON/OFF pill
// that changes with a short animation, and the relay's label. The strip only shows what it is
// given; the pages hand it the relays of the connected model at every notification.

#include "widgets/icons.h"

#include <QFrame>
#include <QList>
#include <QString>

class QVariantAnimation;

namespace keldra {

// One relay output: the bit of the relay word that shows it, whether it heats, and how it is shown.
struct RelayDef {
    int bit = 0;
    bool hot = false;
    Glyph icon = Glyph::toggle;
    QString label;
    QString tag; // may be empty
    bool operator==(const RelayDef &) const = default;
};

struct RelayState {
    RelayDef def;
    bool on = false;
    bool operator==(const RelayState &) const = default;
};

// The spoken form of a relay for screen readers: "Compressor on".
QString relaySpokenText(const RelayState &relay);

// The ON/OFF pill; it moves between its looks over 300 ms.
class RelayPill : public QWidget {
    Q_OBJECT
public:
    static constexpr int animationMs = 300;

    explicit RelayPill(QWidget *parent = nullptr);
    // Animated while the pill is on screen (unless animate is false), at once otherwise.
    void setOn(bool on, bool animate = true);
    bool isOn() const { return _on; }
    // 0 = the OFF look, 1 = the ON look; in between while animating.
    double progress() const { return _progress; }
    bool isAnimating() const;
    QSize sizeHint() const override { return {46, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _on = false;
    double _progress = 0;
    QVariantAnimation *_animation;
};

class RelayStrip : public QFrame {
    Q_OBJECT
public:
    explicit RelayStrip(QWidget *parent = nullptr);

    // Updates the columns in place; they are only made anew when the list of relays changes.
    void setRelays(const QList<RelayState> &relays);
    const QList<RelayState> &relays() const { return _relays; }
    QList<RelayPill *> pills() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Cell;
    // Lays the cells out in rows that wrap, each row spread evenly; returns the height used.
    int _place(int width, bool apply) const;

    QList<RelayState> _relays;
    QList<Cell *> _cells;
};

} // namespace keldra
