#pragma once
// The comparison page: the outcome of an import or a compare, line by line. A summary of how many
// lines match and differ, "Changed only", the device's and the file's value of every line, and,
// when opened by Import, a check box per line and the button that writes the chosen lines after
// one confirmation. The header's PDF button saves the comparison report.
//
// The page keeps its data until it is closed; it does not follow the device (a new comparison
// shows the new state). Failures are shown under the list, never as dialogs.

#include "shell/theme.h"
#include "pages/configuration/config_actions.h"
#include "shell/navigator.h"
#include "shell/stacked_page.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace keldra {

class ComparisonHeader;
class ComparisonLine;
class Pill;

class ComparisonPage : public StackedPage {
    Q_OBJECT
public:
    // Pushes the page over the main screen; the navigator owns it from then on.
    static ComparisonPage *show(PageContext &ctx, std::shared_ptr<ConfigService> configs, ConfigSnapshot fileSnapshot,
                                QList<ConfigDiff> diffs, bool allowApply,
                                DesktopHooks hooks = platformDesktopHooks());

    ComparisonPage(PageContext ctx, std::shared_ptr<ConfigService> configs, ConfigSnapshot fileSnapshot,
                   QList<ConfigDiff> diffs, bool allowApply, QWidget *parent = nullptr);

    const QSet<QString> &selected() const { return _selected; }
    bool changedOnly() const { return _changedOnly; }
    void setChangedOnly(bool on);
    const std::optional<QString> &message() const { return _message; }
    bool busy() const { return _busy; }
    bool allowApply() const { return _allowApply; }
    // The number of lines that could be written (changed, writable, with both values).
    int applicableCount() const { return _applicable; }

    const QList<ComparisonLine *> &lines() const { return _lines; }
    // Null when the page was opened by Compare.
    QPushButton *writeButton() const { return _write; }
    QPushButton *changedOnlyButton() const { return _changedOnlyButton; }
    QToolButton *pdfButton() const { return _pdf; }
    QPushButton *openReportButton() const { return _openReport; }
    QLabel *messageLabel() const { return _messageLabel; }
    QColor messageColour() const { return _messageColour; }
    QLabel *emptyLabel() const { return _empty; }
    Pill *matchChip() const { return _matchChip; }
    Pill *changedChip() const { return _changedChip; }
    Pill *totalChip() const { return _totalChip; }

    void setDesktopHooks(DesktopHooks hooks) { _hooks = std::move(hooks); }

    // Asks for confirmation, then writes the selected lines.
    void _apply();
    // Saves the comparison report.
    void _exportPdf();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _writeLines(QList<ConfigDiff> lines);
    void _toggle(const QString &label, bool on);
    void _redraw();
    void _alignHeader();

    PageContext _ctx;
    std::shared_ptr<ConfigService> _configs;
    ConfigSnapshot _file;
    QList<ConfigDiff> _diffs;
    bool _allowApply;
    DesktopHooks _hooks;

    QSet<QString> _selected;
    bool _changedOnly = false;
    std::optional<QString> _message;
    QColor _messageColour = colors::muted();
    bool _refused = false; // the file may be compared, never written (another controller's)
    bool _busy = false;
    std::optional<SavedFile> _report;
    int _applicable = 0;
    int _spinnerStep = 0;

    Pill *_matchChip = nullptr;
    Pill *_changedChip = nullptr;
    Pill *_totalChip = nullptr;
    QPushButton *_changedOnlyButton = nullptr;
    QWidget *_headerBox = nullptr;
    ComparisonHeader *_header = nullptr;
    QScrollArea *_scroll = nullptr;
    QList<ComparisonLine *> _lines;
    QLabel *_empty = nullptr;
    QLabel *_messageLabel = nullptr;
    QPushButton *_openReport = nullptr;
    QPushButton *_write = nullptr;
    QToolButton *_pdf = nullptr;
    QTimer *_spinner = nullptr;
};

} // namespace keldra
