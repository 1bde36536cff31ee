/*
 * Offers the controllers that have a photo as a grid of tiles and turns a press on one into a
 * model override on the ModbusService. A registry change rebuilds the tiles; the refresh then asks
 * the service which model is chosen or detected and hands both flags to the tiles. The service
 * holds the choice, so the card keeps no copy of the override. A resize places the existing tiles
 * anew when the column count changes.
 */
#include "pages/connection/device_picker_card.h"

#include "catalogue/controller_registry.h"
#include "widgets/device_photo.h"
#include "bus/modbus_service.h"
#include "shell/navigation.h"
#include "shell/theme.h"
#include "widgets/shown_refresh.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace keldra {

// One model as a tile: photo, name and the detection codes. A button: the pointer, Space, Enter
// and a screen reader's press all choose its model.
class DeviceTile : public QAbstractButton {
public:
    DeviceTile(const QString &model, const QString &name, QWidget *parent) : QAbstractButton(parent), _model(model) {
        setObjectName(QStringLiteral("deviceTile"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setText(name);
        setAccessibleName(name);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 12);
        column->setSpacing(6);
        column->addWidget(new DevicePhoto(model, 118, this));
        column->addWidget(makeLabel(name, uiFont(14, QFont::Medium), colors::text(), this));
        auto *codeRow = new QHBoxLayout;
        codeRow->setSpacing(6);
        QStringList codes;
        // A model can have several entries in the detection table; their codes end up in one line.
        // A model without an entry still gets its tile, with nothing after the arrow.
        for (const DetectionEntry &entry : builtinDetectionTable())
            if (entry.model == model)
                for (int code : entry.codes)
                    codes << QString::number(code);
        _codes = QStringLiteral("40003 → ") + codes.join(QStringLiteral(", "));
        auto *codeLine = makeLabel(_codes, monoFont(10.5), colors::muted(), this);
        codeRow->addWidget(codeLine, 1);
        _badge = new Pill(this);
        _badge->setTextFont(monoFont(9, QFont::DemiBold, 0.8));
        _badge->set(QStringLiteral("DETECTED"), colors::accent(), QColor(), colors::accent());
        _badge->hide();
        codeRow->addWidget(_badge);
        column->addLayout(codeRow);
        // The tile is the one target of the pointer; its parts only show.
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Needs _codes, set above, and gives a screen reader the codes before the first
        // setState().
        _describe(false, false);
    }

    const QString &model() const { return _model; }

    // The badge follows detection alone, while the outline is the same for a chosen and a detected
    // tile. A repaint is requested when that outline changes, because paintEvent() reads
    // _highlighted.
    void setState(bool chosen, bool detected) {
        _badge->setVisible(detected);
        _describe(chosen, detected);
        const bool highlighted = chosen || detected;
        if (highlighted != _highlighted) {
            _highlighted = highlighted;
            update();
        }
    }
    bool highlighted() const { return _highlighted; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Focus wins over the highlight: opacity 0.8 and a 1.5 px pen against 0.55 and 1 px, so
        // the keyboard position stands out among highlighted tiles too.
        const bool accent = _highlighted || hasFocus();
        painter.setPen(QPen(accent ? withOpacity(colors::accent(), hasFocus() ? 0.8 : 0.55) : colors::line(),
                            hasFocus() ? 1.5 : 1));
        painter.setBrush(isDown() ? withOpacity(colors::accent(), 0.06) : colors::background());
        // The 0.75 px inset is half the widest pen, which keeps the focus outline inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    }
    void keyPressEvent(QKeyEvent *event) override {
        // Enter goes through click() and so ends in the same clicked signal as the pointer and
        // Space.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    void _describe(bool chosen, bool detected) {
        QString text = _codes;
        if (detected)
            text += QStringLiteral(" · detected on the bus");
        else if (chosen)
            text += QStringLiteral(" · chosen");
        // A new description is announced to assistive technology, so a refresh that changes
        // nothing leaves it alone.
        if (accessibleDescription() != text)
            setAccessibleDescription(text);
    }

    QString _model;
    QString _codes;
    Pill *_badge;
    bool _highlighted = false;
};

DevicePickerCard::DevicePickerCard(ModbusService &service, QWidget *parent)
    : SectionCard(QStringLiteral("Choose a controller"), nullptr, nullptr, parent), _service(service) {
    setObjectName(QStringLiteral("devicePickerCard"));
    _grid = new QWidget(this);
    _gridLayout = new QGridLayout(_grid);
    _gridLayout->setContentsMargins(0, 0, 0, 0);
    _gridLayout->setSpacing(12);
    body()->addWidget(_grid);
    _note = makeLabel(QString(), uiFont(11.5), colors::muted(), this);
    _note->setWordWrap(true);
    _note->setObjectName(QStringLiteral("pickerNote"));
    body()->addWidget(_note);
    redrawWhileShown(_service, this, [this] { _refresh(); });
    connect(&_service.registry(), &ControllerRegistry::changed, this, &DevicePickerCard::_rebuildTiles);
    // Comes last: it fills the grid and, through _refresh(), writes the note, so both must exist
    // by now.
    _rebuildTiles();
}

// Takes the width left for the grid, not the card's: a card of 740 px leaves 704 and gets 2
// columns, one of 756 px leaves 720 and gets 3. The result is never 0.
int DevicePickerCard::columnsFor(int width) {
    return width >= 720 ? 3 : width >= 460 ? 2 : 1;
}

bool DevicePickerCard::isChosen(const QString &model) const {
    return _service.modelOverride() == model;
}

// With a model forced by hand no tile counts as detected, even if the connected controller is of
// that model; that tile is then marked as chosen instead.
bool DevicePickerCard::isDetected(const QString &model) const {
    return _service.state() == LinkState::connected && _service.dashboard().model == model &&
           _service.modelOverride() == u"auto";
}

// The override is set before the signal goes out, so a slot of picked() already reads the new
// choice from the service.
void DevicePickerCard::pick(const QString &model) {
    _service.setModelOverride(model);
    Q_EMIT picked();
}

void DevicePickerCard::_rebuildTiles() {
    QStringList candidates;
    for (const QString &model : _service.registry().models())
        if (deviceImageAsset(model))
            candidates << model;
    setVisible(!candidates.isEmpty());
    // Tiles are kept while the model keys and their order stay the same.
    if (candidates != _candidates || _tiles.isEmpty()) {
        _candidates = candidates;
        qDeleteAll(_tiles);
        _tiles.clear();
        for (const QString &model : candidates) {
            const ControllerPack *pack = _service.registry().packFor(model);
            auto *tile = new DeviceTile(model, pack ? pack->displayName : model, _grid);
            connect(tile, &QAbstractButton::clicked, this, [this, model] { pick(model); });
            _tiles.append(tile);
        }
        // 0 matches no result of columnsFor(), so _placeTiles() cannot return early and leave the
        // new tiles out of the grid.
        _columns = 0;
        _placeTiles();
    }
    _refresh();
}

void DevicePickerCard::_placeTiles() {
    // The available width is the card's less its side margins (18 px each).
    const int columns = columnsFor(width() - 36);
    // Runs on every resize, so an unchanged column count must cost nothing.
    if (columns == _columns)
        return;
    _columns = columns;
    for (DeviceTile *tile : _tiles)
        _gridLayout->removeWidget(tile);
    // Covers all three possible columns: going from 3 to 2, the third must lose its stretch or it
    // would go on taking a share of the width.
    for (int c = 0; c < 3; ++c)
        _gridLayout->setColumnStretch(c, c < columns ? 1 : 0);
    // Fills row by row: with 3 columns, tile 4 goes to row 1, column 1.
    for (int i = 0; i < _tiles.size(); ++i)
        _gridLayout->addWidget(_tiles[i], i / columns, i % columns);
}

void DevicePickerCard::_refresh() {
    for (DeviceTile *tile : _tiles)
        tile->setState(isChosen(tile->model()), isDetected(tile->model()));
    _note->setText(_service.modelOverride() == u"auto"
                       ? QStringLiteral("Auto-detect reads register 40003 and picks for you. Choose by hand only "
                                        "to prepare a configuration before going to site.")
                       : QStringLiteral("Picked by hand. Switch back to auto-detect below to let the controller say "
                                        "what it is."));
}

void DevicePickerCard::resizeEvent(QResizeEvent *event) {
    SectionCard::resizeEvent(event);
    _placeTiles();
}

} // namespace keldra
