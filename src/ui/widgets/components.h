#pragma once
// The small building blocks of every page: cards, key/value rows, captions, panels and the logo.

#include <QColor>
#include <QMargins>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace keldra {

// A card with an upper-case title row above its content; an optional action sits at the right
// end of the title row.
class SectionCard : public QFrame {
    Q_OBJECT
public:
    explicit SectionCard(const QString &title, QWidget *content = nullptr, QWidget *action = nullptr,
                         QWidget *parent = nullptr);
    QVBoxLayout *body() const { return _body; }
    QString title() const { return _title; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _title;
    QVBoxLayout *_body;
};

// One line: label at the left in grey, value at the right in semi-bold.
class KvRow : public QWidget {
    Q_OBJECT
public:
    KvRow(const QString &label, const QString &value, std::optional<QColor> colour = std::nullopt,
          QWidget *parent = nullptr);
    void setValue(const QString &value, std::optional<QColor> colour = std::nullopt);
    QString label() const { return _label->text(); }
    QString value() const { return _value->text(); }

private:
    QLabel *_label;
    QLabel *_value;
};

// A caption in upper case, muted, letter-spaced.
class CryoLabel : public QLabel {
    Q_OBJECT
public:
    explicit CryoLabel(const QString &text, QWidget *parent = nullptr);
};

// A rounded panel with a line border; a raised one has a diagonal gradient surface.
class CryoPanel : public QFrame {
    Q_OBJECT
public:
    explicit CryoPanel(QWidget *content = nullptr, int spacing = 22, bool raised = false, QWidget *parent = nullptr);
    QVBoxLayout *body() const { return _body; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _raised;
    QVBoxLayout *_body;
};

// The brand logo at the given height; nothing when the image cannot be loaded.
class ZoViziruMark : public QLabel {
    Q_OBJECT
public:
    explicit ZoViziruMark(int height, QWidget *parent = nullptr);
    bool hasImage() const { return _loaded; }

private:
    bool _loaded = false;
};

// Helpers for plain labels in the theme's type scale.
QLabel *makeLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent = nullptr);

// The body of a scrolling page: a column up to maxWidth wide, centred in a frameless scroll area
// that fills page. The page's cards go into column, with content as their parent.
struct PageColumn {
    QScrollArea *scroll;
    QWidget *content;
    QVBoxLayout *column;
};
PageColumn centredPageColumn(QWidget *page, int maxWidth, const QMargins &margins, int spacing);
void setLabelColour(QLabel *label, const QColor &colour);

} // namespace keldra
