#pragma once
// The page of one parameter group, stacked over the main screen: it reads the group's
// parameters one after the other when it opens (and on refresh) and shows one row each. On a
// scanner, rows that do not apply to the channel's input type are left out and a note says why.

#include "shell/navigator.h"
#include "shell/stacked_page.h"

#include <QLabel>
#include <QList>
#include <QString>

class QToolButton;
class QVBoxLayout;

namespace keldra {

class BusySpinner;
class ParamRow;

// The note under a scanner channel's list when rows were left out.
class HiddenRowsNote : public QLabel {
    Q_OBJECT
public:
    explicit HiddenRowsNote(QWidget *parent = nullptr);
    void setKinds(bool dcHidden, bool resolutionHidden);
};

class ParamGroupPage : public StackedPage {
    Q_OBJECT
public:
    ParamGroupPage(PageContext ctx, QString code, QString title, QList<int> addrs, QWidget *parent = nullptr);

    // Every row with a definition, shown or not, in address-list order.
    const QList<ParamRow *> &rows() const { return _rows; }
    QList<ParamRow *> visibleRows() const;
    bool isLoading() const { return _loading; }
    QToolButton *refreshButton() const { return _refresh; }
    // The centred text of an empty page, empty while rows are shown.
    QString emptyText() const;
    QString hiddenNote() const;

    // Reads the group again (the refresh button, F5).
    void refresh();

private:
    void _onService();

    PageContext _ctx;
    QString _code;
    QString _groupTitle;
    QList<int> _addrs;
    QString _model;
    bool _loading = false;

    QList<ParamRow *> _rows;
    QToolButton *_refresh;
    BusySpinner *_spinner;
    QLabel *_empty;
    HiddenRowsNote *_note;
};

} // namespace keldra
