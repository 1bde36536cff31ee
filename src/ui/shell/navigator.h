#pragma once
// What a page may ask of the main screen (stack a page over it, go back, show a transient
// message, open a dialog over the window) and the objects every page works with.

#include "widgets/icons.h"

#include <QColor>
#include <QList>
#include <QString>

class QWidget;

namespace keldra {

class BleCentral;
class ControllerRegistry;
class KnownBridges;
class ModbusService;
class HistoryRecorder;
class StackedPage;

// The model families whose pages differ.
enum class Family { controller, scanner, meter };
Family familyOf(const QString &model);

class Navigator {
public:
    virtual ~Navigator() = default;
    // Shows the page over the main screen under a header with a back button, the page's title
    // and its header actions. The navigator owns the page; going back (the back button, Escape,
    // Alt+Left) destroys it.
    virtual void push(StackedPage *page) = 0;
    // Closes the page on top; nothing when none is stacked.
    virtual void pop() = 0;
    // Closes every stacked page.
    virtual void popAll() = 0;
    virtual int stackDepth() const = 0;
    virtual StackedPage *topPage() const = 0;
    // A one-line message over the bottom of the window for a few seconds.
    virtual void showMessage(const QString &text, const QColor &colour) = 0;
    // The widget that dialogs and sheets are opened over.
    virtual QWidget *dialogParent() = 0;
};

// Handed to every page: the program's objects and the navigator of the window.
struct PageContext {
    ModbusService &service;
    ControllerRegistry &registry;
    KnownBridges &bridges;
    BleCentral *ble;
    Navigator &nav;
    HistoryRecorder *history = nullptr; // where the polled values are recorded, or null
};

// A parameter group: holding-register addresses, the short code of its badge (may be empty),
// its icon, subtitle and title.
struct ParamGroup {
    QList<int> addrs;
    QString code;
    Glyph icon = Glyph::tune;
    QString subtitle;
    QString title;
    bool operator==(const ParamGroup &) const = default;
};

// Pages that several pages lead to; each opener lives with its page.
// The page of one parameter group (its title follows the group's title rule).
void openParamGroup(PageContext &ctx, const ParamGroup &group);
// Every parameter of the connected model, with its search and "Read All".
void openAllParams(PageContext &ctx);
// The configuration sheet (export, import, compare); only while connected.
void openConfigurationSheet(PageContext &ctx);

} // namespace keldra
