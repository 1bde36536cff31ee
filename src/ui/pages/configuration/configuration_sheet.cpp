/*
 * Builds a modal sheet inside the host window and runs its export, import and compare actions as
 * coroutines that may outlive it. A tile click goes through _guard, which marks the sheet busy,
 * starts the action and takes its outcome back. Progress, notices and results are written to a few
 * state fields, and _redraw derives the widgets from them while _place sets the geometry. An
 * export stays on the sheet and offers its files, whereas a successful comparison dismisses the
 * sheet and opens the comparison page. The _closed flag ends the sheet's life before its deletion,
 * so late callbacks must test it before touching anything.
 */
#include "pages/configuration/configuration_sheet.h"

#include "bus/modbus_service.h"
#include "pages/configuration/comparison_page.h"
#include "shell/theme.h"
#include "widgets/components.h"
#include "widgets/icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace keldra {

namespace {

constexpr int panelMaxWidth = 560;
constexpr int handleZone = 26; // the strip at the top of the sheet that can be dragged down
// Pixels: a release at an offset of 70 still springs back, 71 closes.
constexpr int dragToClose = 70;

// Paints on 80 by 80 raw pixels and sets the ratio of 2 only afterwards, so the drawing
// coordinates stay in raw pixels and the result shows as 40 by 40, the size of the tile's icon
// label.
QPixmap tileIcon(Glyph glyph, const QColor &tint) {
    QPixmap tile(80, 80);
    // A new pixmap has undefined content, so it is cleared before the rounded square is drawn over
    // it.
    tile.fill(Qt::transparent);
    {
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(tint, 0.12));
        painter.drawRoundedRect(QRectF(0, 0, 80, 80), 20, 20);
        painter.drawPixmap(QRectF(20, 20, 40, 40), glyphPixmap(glyph, tint, 20), QRectF(0, 0, 40, 40));
    }
    tile.setDevicePixelRatio(2.0);
    return tile;
}

// One action of the sheet: icon, title, subtitle and a trailing arrow. A real button: screen
// readers hear the title as its name and the subtitle as its description; Enter, Return and
// Space activate it.
class ActionTile : public QAbstractButton {
public:
    ActionTile(Glyph glyph, const QString &title, const QString &subtitle, QWidget *parent)
        : QAbstractButton(parent), _glyph(glyph) {
        setText(title);
        setAccessibleName(title);
        setAccessibleDescription(subtitle);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the tile when the pointer enters or leaves; paintEvent reads
        // underMouse() and would otherwise show a stale hover fill.
        setAttribute(Qt::WA_Hover);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(14);
        _icon = new QLabel(this);
        _icon->setFixedSize(40, 40);
        row->addWidget(_icon, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        _title = makeLabel(title, uiFont(15, QFont::DemiBold), colors::text(), this);
        _subtitle = makeLabel(subtitle, uiFont(12), colors::muted(), this);
        _subtitle->setWordWrap(true);
        texts->addWidget(_title);
        texts->addWidget(_subtitle);
        row->addLayout(texts, 1);
        _arrow = new QLabel(this);
        _arrow->setFixedSize(18, 18);
        row->addWidget(_arrow, 0, Qt::AlignVCenter);
        // The labels cover most of the tile, so mouse events pass through them and a press
        // anywhere lands on the button itself.
        for (QLabel *label : {_icon, _title, _subtitle, _arrow})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Needs all four labels to exist, since it sets their pixmaps and colours.
        _recolour();
    }

protected:
    // Draws only the frame and the fill; the child labels show the text and icons. The box is
    // inset by one pixel so that the 1.5 pixel focus outline is not cut off at the widget's edge.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor fill = colors::background();
        if (isEnabled() && (underMouse() || isDown()))
            fill = withOpacity(colors::accent(), isDown() ? 0.12 : 0.06);
        const bool focused = hasFocus() && isEnabled();
        painter.setPen(QPen(focused ? colors::accent() : colors::line(), focused ? 1.5 : 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 14, 14);
    }

    // Return and Enter are turned into a click here, while other keys, Space among them, keep the
    // base class's handling. animateClick() shows the pressed state briefly before clicked is
    // emitted.
    void keyPressEvent(QKeyEvent *event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
            event->accept();
            animateClick();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    // The icon and arrow are pixmaps with their colour painted in, so a change of the enabled
    // state has to redraw them.
    void changeEvent(QEvent *event) override {
        QAbstractButton::changeEvent(event);
        if (event->type() == QEvent::EnabledChange)
            _recolour();
    }

private:
    void _recolour() {
        const bool on = isEnabled();
        _icon->setPixmap(tileIcon(_glyph, on ? colors::accent() : colors::muted()));
        setLabelColour(_title, on ? colors::text() : colors::muted());
        _arrow->setPixmap(glyphPixmap(Glyph::chevronRight, withOpacity(colors::muted(), on ? 1.0 : 0.5), 18));
        update();
    }

    Glyph _glyph;
    QLabel *_icon;
    QLabel *_title;
    QLabel *_subtitle;
    QLabel *_arrow;
};

// The sheet's surface: rounded top corners and a drag handle. Dragging the handle down far
// enough closes the sheet; a shorter drag springs back.
class SheetPanel : public QFrame {
public:
    // Both callbacks get the distance dragged down since the press, in pixels and not below 0, and
    // either may be left empty. The panel does not move itself; its owner decides what an offset
    // means.
    std::function<void(int offset)> dragTo;
    std::function<void(int offset)> dragEnded;

    explicit SheetPanel(QWidget *parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The box reaches 20 pixels below the widget, as much as the corner radius, so the bottom
        // curves fall outside the visible area and only the top corners look round.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, 20);
        QPainterPath path;
        path.addRoundedRect(box, 20, 20);
        painter.setPen(QPen(colors::line(), 1));
        painter.setBrush(colors::card());
        painter.drawPath(path);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(colors::muted(), 0.6));
        painter.drawRoundedRect(QRectF(width() / 2.0 - 20, 10, 40, 4), 2, 2);
    }

    void mousePressEvent(QMouseEvent *event) override {
        // The sheet takes every press on its surface: none reaches the backdrop behind it.
        event->accept();
        // A drag starts only with the left button in the top strip; without a start, move and
        // release do nothing more than accept the event.
        if (event->button() == Qt::LeftButton && event->position().y() < handleZone)
            _dragStart = event->globalPosition().y();
    }

    void mouseMoveEvent(QMouseEvent *event) override {
        event->accept();
        // Global coordinates are needed because the panel moves under the pointer during the drag:
        // a local position would shift with it and the offset would jump.
        if (_dragStart && dragTo)
            dragTo(qMax(0, int(event->globalPosition().y() - *_dragStart)));
    }

    void mouseReleaseEvent(QMouseEvent *event) override {
        event->accept();
        if (!_dragStart)
            return;
        const int offset = qMax(0, int(event->globalPosition().y() - *_dragStart));
        // The drag is over before the owner hears of it, as dragEnded may dismiss the whole sheet.
        _dragStart.reset();
        if (dragEnded)
            dragEnded(offset);
    }

private:
    // Global y of the press while a drag is under way, empty otherwise.
    std::optional<double> _dragStart;
};

QPushButton *openButton(const QString &text, Glyph glyph, QWidget *parent) {
    auto *button = new QPushButton(glyphIcon(glyph, colors::accent(), 18), text, parent);
    button->setProperty("outlined", true);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("QPushButton:focus { border: 2px solid %1; }").arg(colors::accent().name()));
    return button;
}

} // namespace

// The link state is tested here, before the sheet exists; show() does not test it.
void openConfigurationSheet(PageContext &ctx) {
    // Only a connected device has a configuration to export or compare with.
    if (ctx.service.state() != LinkState::connected) {
        ctx.nav.showMessage(QStringLiteral("Connect to a controller to use this"), colors::alarmRed());
        return;
    }
    ConfigurationSheet::show(ctx);
}

// A dismissed sheet remains a child of the host until its deferred deletion runs, so closed ones
// are skipped and a fresh sheet is made rather than a dying one raised.
ConfigurationSheet *ConfigurationSheet::show(PageContext &ctx) {
    QWidget *host = ctx.nav.dialogParent();
    for (auto *open : host->findChildren<ConfigurationSheet *>(Qt::FindDirectChildrenOnly)) {
        if (!open->isClosed()) {
            open->raise();
            return open;
        }
    }
    // The host becomes the parent and so owns the sheet; dismiss() normally deletes it earlier.
    return new ConfigurationSheet(ctx, host);
}

ConfigurationSheet::ConfigurationSheet(PageContext ctx, QWidget *host)
    : QWidget(host), _ctx(ctx), _host(host), _hooks(platformDesktopHooks()) {
    setObjectName(QStringLiteral("configurationSheet"));
    setAccessibleName(QStringLiteral("Configuration"));
    setAccessibleDescription(QStringLiteral("Export or import controller parameters"));
    // close() must not delete the sheet by itself, because dismiss() schedules the deletion.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);

    auto *panel = new SheetPanel(this);
    _panel = panel;
    _panel->setObjectName(QStringLiteral("configurationSheetPanel"));
    // Uses _slide, which is created further down; that works because the callback runs only on
    // mouse input, after construction.
    panel->dragTo = [this](int offset) {
        // A running slide would keep overwriting the position that the drag sets.
        if (_slide->state() == QAbstractAnimation::Running)
            _slide->stop();
        // The offset counts from the resting place at the bottom edge: in a sheet 800 high with a
        // panel 420 high, an offset of 30 puts the top at 410.
        _panel->move(_panel->x(), height() - _panel->height() + offset);
    };
    panel->dragEnded = [this](int offset) {
        if (offset > dragToClose)
            dismiss();
        else
            _place(false);
    };

    auto *column = new QVBoxLayout(_panel);
    // The top margin equals the drag strip, so no control covers the handle.
    column->setContentsMargins(20, handleZone, 20, 22);
    column->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = makeLabel(QStringLiteral("Configuration"), uiFont(19, QFont::DemiBold), colors::text(), _panel);
    title->setObjectName(QStringLiteral("sheetTitle"));
    auto *subtitle =
        makeLabel(QStringLiteral("Export or import controller parameters"), uiFont(13), colors::muted(), _panel);
    subtitle->setWordWrap(true);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    titleRow->addLayout(titles, 1);
    _closeButton = new QToolButton(_panel);
    _closeButton->setObjectName(QStringLiteral("sheetClose"));
    _closeButton->setIcon(glyphIcon(Glyph::close, colors::muted(), 20));
    _closeButton->setIconSize(QSize(20, 20));
    _closeButton->setFixedSize(36, 36);
    _closeButton->setToolTip(QStringLiteral("Close"));
    _closeButton->setAccessibleName(QStringLiteral("Close"));
    _closeButton->setCursor(Qt::PointingHandCursor);
    _closeButton->setFocusPolicy(Qt::StrongFocus);
    _closeButton->setStyleSheet(QStringLiteral("QToolButton:focus { border: 1px solid %1; }").arg(colors::accent().name()));
    connect(_closeButton, &QToolButton::clicked, this, &ConfigurationSheet::dismiss);
    titleRow->addWidget(_closeButton, 0, Qt::AlignTop);
    column->addLayout(titleRow);
    column->addSpacing(6);

    _exportTile = new ActionTile(Glyph::download, QStringLiteral("Export Configuration"),
                                 QStringLiteral("Save the current parameter settings as a PDF and JSON"), _panel);
    _exportTile->setObjectName(QStringLiteral("exportTile"));
    _importTile = new ActionTile(Glyph::upload, QStringLiteral("Import Configuration"),
                                 QStringLiteral("Load a saved file and apply the differences you approve"), _panel);
    _importTile->setObjectName(QStringLiteral("importTile"));
    _compareTile = new ActionTile(Glyph::compare, QStringLiteral("Compare Configuration"),
                                  QStringLiteral("Check this controller against a saved file"), _panel);
    _compareTile->setObjectName(QStringLiteral("compareTile"));
    connect(_exportTile, &QAbstractButton::clicked, this, &ConfigurationSheet::_export);
    // Import and compare share one path; the flag only tells the comparison page whether
    // differences may be applied.
    connect(_importTile, &QAbstractButton::clicked, this, [this] { _compare(true); });
    connect(_compareTile, &QAbstractButton::clicked, this, [this] { _compare(false); });
    column->addWidget(_exportTile);
    column->addWidget(_importTile);
    column->addWidget(_compareTile);

    _busyBox = new QWidget(_panel);
    auto *busyColumn = new QVBoxLayout(_busyBox);
    busyColumn->setContentsMargins(0, 8, 0, 0);
    busyColumn->setSpacing(8);
    _progressBar = new QProgressBar(_busyBox);
    _progressBar->setObjectName(QStringLiteral("sheetProgress"));
    _progressBar->setTextVisible(false);
    _progressBar->setFixedHeight(6);
    _progressBar->setAccessibleName(QStringLiteral("Progress"));
    _progressBar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                               "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                                    .arg(colors::line().name(), colors::accent().name()));
    _progressLabel = makeLabel(QString(), uiFont(12), colors::muted(), _busyBox);
    _progressLabel->setObjectName(QStringLiteral("sheetProgressText"));
    _progressLabel->setAlignment(Qt::AlignCenter);
    busyColumn->addWidget(_progressBar);
    busyColumn->addWidget(_progressLabel);
    column->addWidget(_busyBox);

    _messageLabel = makeLabel(QString(), uiFont(12), colors::muted(), _panel);
    _messageLabel->setObjectName(QStringLiteral("sheetMessage"));
    _messageLabel->setAlignment(Qt::AlignCenter);
    _messageLabel->setWordWrap(true);
    // Messages carry paths and error texts, which must be shown literally and not be read as
    // markup.
    _messageLabel->setTextFormat(Qt::PlainText);
    _messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addSpacing(2);
    column->addWidget(_messageLabel);

    _openRow = new QWidget(_panel);
    auto *openLayout = new QHBoxLayout(_openRow);
    openLayout->setContentsMargins(0, 2, 0, 0);
    openLayout->setSpacing(10);
    _openFolder = openButton(QStringLiteral("Open folder"), Glyph::folder, _openRow);
    _openFolder->setObjectName(QStringLiteral("openFolder"));
    _openPdf = openButton(QStringLiteral("Open PDF"), Glyph::pdf, _openRow);
    _openPdf->setObjectName(QStringLiteral("openPdf"));
    connect(_openFolder, &QPushButton::clicked, this, [this] {
        // The folder is taken from the first saved file.
        if (!_saved.isEmpty())
            _openSaved(QFileInfo(_saved.first().path).absolutePath());
    });
    // Looks for the PDF by its ending, so it does not depend on the order of the list, and does
    // nothing when no PDF was saved.
    connect(_openPdf, &QPushButton::clicked, this, [this] {
        for (const SavedFile &file : std::as_const(_saved)) {
            if (file.path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
                _openSaved(file.path);
                return;
            }
        }
    });
    openLayout->addStretch(1);
    openLayout->addWidget(_openFolder);
    openLayout->addWidget(_openPdf);
    openLayout->addStretch(1);
    column->addWidget(_openRow);

    // focusNextPrevChild() walks this chain, so the order set here is the order Tab follows inside
    // the sheet.
    setTabOrder(_closeButton, _exportTile);
    setTabOrder(_exportTile, _importTile);
    setTabOrder(_importTile, _compareTile);
    setTabOrder(_compareTile, _openFolder);
    setTabOrder(_openFolder, _openPdf);

    // Only the position is animated; _place() gives the panel its final size before the slide
    // starts.
    _slide = new QPropertyAnimation(_panel, "pos", this);
    _slide->setDuration(220);
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    // What changed while the sheet slid in (an action started at once) takes its place now.
    connect(_slide, &QPropertyAnimation::finished, this, [this] { _place(false); });

    // The sheet is not in a layout, so it follows the host's size through this filter.
    host->installEventFilter(this);
    // Runs before the sheet is visible, so it hides the idle parts without placing the panel; the
    // first placement is the animated one below.
    _redraw();
    // The qualified name is required, as the static show(PageContext &) hides QWidget's own.
    QWidget::show();
    raise();
    _place(true);
    // Must be read before the next line moves the focus, or dismiss() would have nothing to return
    // it to.
    _previousFocus = QApplication::focusWidget();
    _exportTile->setFocus(Qt::PopupFocusReason);
}

// _host is a QPointer and reads null when the host itself is being destroyed, in which case there
// is no filter left to remove.
ConfigurationSheet::~ConfigurationSheet() {
    if (_host)
        _host->removeEventFilter(this);
}

// The running actions and the comparison page share this pointer, so the service lasts as long as
// its last user, even after the sheet is deleted.
std::shared_ptr<ConfigService> ConfigurationSheet::configService() {
    if (!_svc)
        _svc = std::make_shared<ConfigService>(_ctx.service);
    return _svc;
}

// The hooks are read at each use, so a replacement counts from the next file choice or opening,
// and the comparison page receives the current ones.
void ConfigurationSheet::setDesktopHooks(DesktopHooks hooks) { _hooks = std::move(hooks); }

// Later calls return at once, so closed() is emitted once. The flag is set before anything else
// because hiding and moving the focus can run other handlers. Deletion is deferred since this is
// called from the sheet's own event handlers and from signals of its children.
void ConfigurationSheet::dismiss() {
    if (_closed)
        return;
    _closed = true;
    _slide->stop();
    hide();
    // The keyboard goes back to where it was (the entry that opened the sheet).
    if (_previousFocus && _previousFocus->isVisible())
        _previousFocus->setFocus(Qt::OtherFocusReason);
    Q_EMIT closed();
    deleteLater();
}

// The action keeps this callback for its whole run, which may be longer than the sheet's life; the
// weak pointer covers a deleted sheet and _closed one that is dismissed but not yet deleted.
ConfigService::Progress ConfigurationSheet::_progressCallback() {
    return [self = QPointer<ConfigurationSheet>(this)](int done, int total) {
        if (self && !self->_closed)
            self->_progress(done, total);
    };
}

// The state is reset and drawn before the action starts, so an old message or saved file is not
// shown beside the new run. Tying the continuation to this sheet drops the outcome once the sheet
// is deleted, and the _closed test covers the time between dismissal and deletion. An error
// becomes the message; otherwise succeeded() decides what to show.
template <typename Outcome>
void ConfigurationSheet::_guard(std::function<QCoro::Task<Outcome>()> action,
                                std::function<void(const Outcome &)> succeeded) {
    if (_busy || _closed)
        return;
    // The tiles are disabled while the action runs, and the keyboard leaves the one it was on:
    // it comes back to that tile afterwards.
    _refocusTile = _lastTile && _lastTile->hasFocus();
    _busy = true;
    _message.reset();
    _saved.clear();
    _done = 0;
    _total = 0;
    _redraw();
    QCoro::connect(action(), this, [this, succeeded = std::move(succeeded)](const Outcome &outcome) {
        if (_closed)
            return;
        _busy = false;
        if (outcome.error)
            _message = *outcome.error;
        else
            succeeded(outcome); // may close the sheet
        // succeeded() may have dismissed the sheet, and the focus has by then gone back to the
        // window behind.
        if (_closed)
            return;
        _redraw();
        _restoreFocus();
    });
}

// The busy test comes before _lastTile is set, so a second call cannot change the tile that a
// running action will give the focus back to.
void ConfigurationSheet::_export() {
    if (_busy || _closed)
        return;
    _lastTile = _exportTile;
    const auto configs = configService();
    const auto progress = _progressCallback();
    // The lambda is not a coroutine itself: it calls one that takes its arguments by value. Using
    // co_await inside it would tie the captures to a lambda that may be gone before the action
    // ends.
    _guard<ExportOutcome>([configs, progress] { return exportConfiguration(configs, progress); },
                          [this](const ExportOutcome &outcome) {
                              // An empty list keeps the open buttons hidden, and the text then
                              // says that nothing was saved.
                              _saved = outcome.saved;
                              _message = savedFilesText(outcome.saved);
                          });
}

void ConfigurationSheet::_compare(bool allowApply) {
    if (_busy || _closed)
        return;
    _lastTile = allowApply ? _importTile : _compareTile;
    _pick([self = QPointer<ConfigurationSheet>(this), allowApply](std::optional<QString> path) {
        // The chooser may answer much later, when the sheet has been closed or another action has
        // started.
        if (!self || self->_closed || self->_busy)
            return;
        if (!path) {
            // Cancelled: the sheet stays as it is, with nothing to report.
            self->_message.reset();
            self->_saved.clear();
            self->_redraw();
            self->_restoreFocus();
            return;
        }
        const auto configs = self->configService();
        const auto progress = self->_progressCallback();
        // The notice stays up during the capture, until an error replaces it or the comparison
        // page takes over.
        const auto notice = [self](const QString &text) {
            if (self && !self->_closed) {
                self->_message = text;
                self->_redraw();
            }
        };
        const QString file = *path;
        // The result handler can use a plain pointer because _guard calls it only while the sheet
        // exists and is not closed.
        self->_guard<CompareOutcome>(
            [configs, file, progress, notice] { return compareWithFile(configs, file, progress, notice); },
            [raw = self.data(), allowApply](const CompareOutcome &outcome) {
                raw->_openComparison(outcome, allowApply);
            });
    });
}

// Starts in the download folder, or the documents folder if the platform names none, and goes one
// level deeper when the KeldraConsole folder is there. Without a chooser hook it answers as if the
// user had cancelled.
void ConfigurationSheet::_pick(DesktopHooks::FileChosen chosen) {
    // Where exports go, when it exists; looking for a file creates no folder.
    QString start = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (QFileInfo(start + QStringLiteral("/KeldraConsole")).isDir())
        start += QStringLiteral("/KeldraConsole");
    if (_hooks.chooseFile)
        _hooks.chooseFile(this, start, std::move(chosen));
    else
        chosen(std::nullopt);
}

void ConfigurationSheet::_progress(int done, int total) {
    _done = done;
    _total = total;
    _redraw();
}

// Copies the context and hooks and shares the service before dismissing, so the page depends on
// nothing the sheet owns. The service is already set here, because _compare() asked for it before
// starting the action.
void ConfigurationSheet::_openComparison(const CompareOutcome &outcome, bool allowApply) {
    PageContext ctx = _ctx;
    const auto configs = _svc;
    const DesktopHooks hooks = _hooks;
    dismiss();
    ComparisonPage::show(ctx, configs, outcome.file, outcome.diffs, allowApply, hooks);
}

// A missing opener counts as a failure. The message is rebuilt from the saved files, so repeated
// failures replace the last line instead of piling up.
void ConfigurationSheet::_openSaved(const QString &path) {
    if (_hooks.openUrl && _hooks.openUrl(QUrl::fromLocalFile(path)))
        return;
    _message = savedFilesText(_saved) + QStringLiteral("\n\nNothing on this computer could open ") + path;
    _redraw();
}

// May be called after any change of state, since it derives everything from the fields and does
// nothing once the sheet is closed.
void ConfigurationSheet::_redraw() {
    if (_closed)
        return;
    for (QAbstractButton *tile : {_exportTile, _importTile, _compareTile})
        tile->setEnabled(!_busy);
    _busyBox->setVisible(_busy);
    // With 12 of 40 done the bar stands at 12 and the label reads "Reading 12 of 40". Until a
    // total is known, the range 0 to 0 makes Qt show a moving bar without a value.
    if (_total > 0) {
        _progressBar->setRange(0, _total);
        _progressBar->setValue(qBound(0, _done, _total));
        _progressLabel->setText(QStringLiteral("Reading %1 of %2").arg(_done).arg(_total));
    } else {
        _progressBar->setRange(0, 0);
        _progressLabel->setText(QStringLiteral("Working…"));
    }
    _progressBar->setAccessibleDescription(_progressLabel->text());
    const bool hasMessage = _message && !_message->isEmpty();
    _messageLabel->setVisible(hasMessage);
    _messageLabel->setText(hasMessage ? *_message : QString());
    _messageLabel->setAccessibleName(_messageLabel->text());
    _openRow->setVisible(!_busy && !_saved.isEmpty());
    // Showing or hiding a part changes the panel's height, so it is placed again. During the slide
    // this is left to the finished handler, as _place() would cut the animation short.
    if (isVisible() && _slide->state() != QAbstractAnimation::Running)
        _place(false);
}

// Call after _redraw(), because a disabled tile cannot take the focus.
void ConfigurationSheet::_restoreFocus() {
    // Keyboard users carry on from the tile they used.
    QWidget *focus = QApplication::focusWidget();
    // The tile gets the focus if it had it when the action began, or if the focus is now outside
    // the panel or nowhere. A user who moved to another control in the panel meanwhile is left
    // there, unless the tile had the focus at the start.
    if (_lastTile && _lastTile->isEnabled() && (_refocusTile || !_panel->isAncestorOf(focus)))
        _lastTile->setFocus(Qt::OtherFocusReason);
    _refocusTile = false;
}

// Centres the panel at the bottom edge. In a host of 1000 by 700 with a panel 420 high, the width
// is 560, x is 220 and y is 280; an animated placement starts at y 700, just below the edge. A
// host 400 wide gives a width of 400 and x 0.
void ConfigurationSheet::_place(bool animate) {
    if (!_host || _closed)
        return;
    setGeometry(_host->rect());
    const int w = qMin(width(), panelMaxWidth);
    // Applies pending layout changes first, or the height would still be that of the parts shown
    // before.
    if (QLayout *layout = _panel->layout())
        layout->activate();
    // Wrapped texts grow taller as the panel gets narrower, so the height is asked for at the
    // chosen width.
    int h = _panel->hasHeightForWidth() ? _panel->heightForWidth(w) : _panel->sizeHint().height();
    h = qMax(_panel->minimumSizeHint().height(), h);
    // The cap comes last: in a low window the panel fills the height rather than reaching above
    // the top edge.
    h = qMin(h, height());
    const QRect target((width() - w) / 2, height() - h, w, h);
    _slide->stop();
    if (!animate) {
        _panel->setGeometry(target);
        return;
    }
    _panel->setGeometry(target.translated(0, h));
    _slide->setStartValue(_panel->pos());
    _slide->setEndValue(target.topLeft());
    _slide->start();
}

// Black at 150 of 255, about 59 percent, so the window behind still shows through.
void ConfigurationSheet::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 150));
}

// Reached when the focused child leaves the key unhandled and Qt passes it up to the sheet.
void ConfigurationSheet::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ConfigurationSheet::mousePressEvent(QMouseEvent *event) {
    // A tap on the backdrop closes the sheet, as on any sheet.
    event->accept();
    // Any mouse button counts, but only outside the panel.
    if (!_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

// A plain close() thus also restores the focus, emits closed() and schedules the deletion.
void ConfigurationSheet::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    dismiss();
}

bool ConfigurationSheet::eventFilter(QObject *watched, QEvent *event) {
    // Placed without animation, which also ends a slide under way at its new target. The event is
    // only observed and still reaches the host.
    if (watched == _host && event->type() == QEvent::Resize)
        _place(false);
    return QWidget::eventFilter(watched, event);
}

// Qt passes Tab from the focused child up through its parents to this override. Returning true,
// even with nothing to focus, tells Qt that the key is dealt with, so the focus does not move on
// to the window.
bool ConfigurationSheet::focusNextPrevChild(bool next) {
    // Modal: Tab and Shift+Tab go round the sheet's own controls and never reach the window behind.
    QList<QWidget *> chain;
    // The focus chain is a ring through the whole window, so the walk ends when it is back at the
    // panel and skips widgets that are not inside it.
    for (QWidget *w = _panel->nextInFocusChain(); w && w != _panel; w = w->nextInFocusChain()) {
        if (!_panel->isAncestorOf(w))
            continue;
        if (w->isVisibleTo(_panel) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
        if (chain.size() > 200)
            break;
    }
    if (chain.isEmpty())
        return true;
    // With four controls, Tab on index 3 gives (3 + 1) % 4 = 0 and Shift+Tab on index 0 gives (0 +
    // 3) % 4 = 3. If the focus is on none of them, Tab enters at the first and Shift+Tab at the
    // last.
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    qsizetype to = 0;
    if (at < 0)
        to = next ? 0 : chain.size() - 1;
    else
        to = (at + (next ? 1 : chain.size() - 1)) % chain.size();
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace keldra
