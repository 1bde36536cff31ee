#pragma once
// The Defrost tab of a controller: the defrost stage and coil temperature, what every relay is
// doing, the relay strip and the way into the model's defrost settings.

#include "widgets/icons.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace keldra {

class KvRow;
class RelayStrip;
class SectionCard;
struct PageContext;

// A list entry that opens a page: icon, title and a chevron. Enter, Return and Space press it.
class ListEntryButton : public QAbstractButton {
    Q_OBJECT
public:
    ListEntryButton(Glyph glyph, const QString &title, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {240, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Glyph _glyph;
};

class DefrostPage : public QWidget {
    Q_OBJECT
public:
    explicit DefrostPage(PageContext &ctx, QWidget *parent = nullptr);

    KvRow *stageRow() const { return _stage; }
    KvRow *coilRow() const { return _coil; }
    const QList<KvRow *> &relayRows() const { return _relayRows; }
    RelayStrip *relayStrip() const { return _strip; }
    ListEntryButton *settingsEntry() const { return _settings; }
    // Opens the defrost settings of the connected model over the main screen.
    void openSettings();

private:
    void _refresh();

    PageContext &_ctx;
    KvRow *_stage;
    KvRow *_coil;
    SectionCard *_relayCard;
    QList<KvRow *> _relayRows;
    QString _relayModel;
    RelayStrip *_strip;
    ListEntryButton *_settings;
};

} // namespace keldra
