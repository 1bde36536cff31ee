#pragma once
// The configuration sheet: slides up over the window and offers export, import and compare of
// the connected device's configuration. Export captures the device and writes a PDF and a JSON
// file; import and compare read a saved file, compare it with a fresh capture and open the
// comparison page in the sheet's place.
//
// The sheet is modal: it covers the whole window with a dimmed backdrop, keeps the keyboard
// inside itself and closes with Escape, its close button, a tap on the backdrop or a drag of its
// handle. Closing it while an action runs lets the action finish without touching the sheet.

#include "pages/configuration/config_actions.h"
#include "shell/navigator.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;
class QToolButton;

namespace keldra {

class ConfigService;

class ConfigurationSheet : public QWidget {
    Q_OBJECT
public:
    // Opens the sheet over the window of the calling screen (or raises the one already open there).
    static ConfigurationSheet *show(PageContext &ctx);
    ~ConfigurationSheet() override;

    bool busy() const { return _busy; }
    const std::optional<QString> &message() const { return _message; }
    int done() const { return _done; }
    int total() const { return _total; }
    bool isClosed() const { return _closed; }

    QAbstractButton *exportTile() const { return _exportTile; }
    QAbstractButton *importTile() const { return _importTile; }
    QAbstractButton *compareTile() const { return _compareTile; }
    QToolButton *closeButton() const { return _closeButton; }
    QProgressBar *progressBar() const { return _progressBar; }
    QLabel *progressLabel() const { return _progressLabel; }
    QLabel *messageLabel() const { return _messageLabel; }
    QPushButton *openFolderButton() const { return _openFolder; }
    QPushButton *openPdfButton() const { return _openPdf; }
    QWidget *panel() const { return _panel; }

    // Created on first use with the program's bus service; the comparison page receives it.
    std::shared_ptr<ConfigService> configService();
    // The file chooser and the opener of saved files (tests hand in their own).
    void setDesktopHooks(DesktopHooks hooks);

    // Closes the sheet; an action still running finishes on its own.
    void dismiss();

    // The actions behind the three tiles.
    void _export();
    void _compare(bool allowApply);
    // Asks for one file (PDF or JSON); `chosen` hears the path, or nothing when the user cancels.
    void _pick(DesktopHooks::FileChosen chosen);
    void _progress(int done, int total);

Q_SIGNALS:
    // The sheet closed (dismissed, or replaced by the comparison page).
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    ConfigurationSheet(PageContext ctx, QWidget *host);

    // Marks the sheet busy, clears the message and the progress, starts the action and, when it
    // ends while the sheet is still open, shows its failure or hands its result on.
    template <typename Outcome>
    void _guard(std::function<QCoro::Task<Outcome>()> action, std::function<void(const Outcome &)> succeeded);
    ConfigService::Progress _progressCallback();
    void _openComparison(const CompareOutcome &outcome, bool allowApply);
    void _openSaved(const QString &path);
    void _redraw();
    void _place(bool animate);
    void _restoreFocus();

    PageContext _ctx;
    QPointer<QWidget> _host;
    std::shared_ptr<ConfigService> _svc;
    DesktopHooks _hooks;

    bool _busy = false;
    std::optional<QString> _message;
    int _done = 0;
    int _total = 0;
    bool _closed = false;
    QList<SavedFile> _saved; // of the last export, for the buttons that open them
    QPointer<QAbstractButton> _lastTile;
    QPointer<QWidget> _previousFocus;
    bool _refocusTile = false;

    QWidget *_panel = nullptr;
    QAbstractButton *_exportTile = nullptr;
    QAbstractButton *_importTile = nullptr;
    QAbstractButton *_compareTile = nullptr;
    QToolButton *_closeButton = nullptr;
    QWidget *_busyBox = nullptr;
    QProgressBar *_progressBar = nullptr;
    QLabel *_progressLabel = nullptr;
    QLabel *_messageLabel = nullptr;
    QWidget *_openRow = nullptr;
    QPushButton *_openFolder = nullptr;
    QPushButton *_openPdf = nullptr;
    QPropertyAnimation *_slide = nullptr;
};

} // namespace keldra
