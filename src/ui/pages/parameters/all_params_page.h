#pragma once
// Every parameter of the connected model in one searchable list, with "Read All". The list is a
// model and a painted view: a few hundred rows stay quick to scroll, filter and redraw.

#include "catalogue/register_metadata.h"
#include "pages/parameters/param_row.h"
#include "shell/navigator.h"
#include "shell/stacked_page.h"

#include <QAbstractListModel>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>

class QLineEdit;
class QListView;
class QPushButton;

namespace keldra {

class BusySpinner;
class ModbusService;

// The rows of the page: a controller's software revision first (a fixed definition when its
// list has none), then the rest of the list; a scanner's list without its controller code.
QList<ParamDef> allParamsRows(const QString &model, const QList<ParamDef> &params);
// The software revision row a controller list without one gets.
ParamDef softwareRevisionDef();
// Whether a row matches a lower-cased query: name, code (code/alt code) or register number.
bool paramMatchesQuery(const ParamDef &def, const QString &query);

class ParamListModel : public QAbstractListModel {
    Q_OBJECT
public:
    ParamListModel(const ModbusService &service, QList<ParamDef> defs, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const ParamDef &def(int row) const { return _defs.at(row); }
    ParamRowContent content(int row) const;
    // A row whose parameter is being read before its dialog opens.
    void setReading(int row, bool reading);
    bool isReading(int row) const { return row == _reading; }
    // The service's values changed: every row is drawn again from them.
    void refreshAll();

private:
    const ModbusService &_service;
    QList<ParamDef> _defs;
    int _reading = -1;
};

class ParamFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setQuery(const QString &query);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString _query;
};

class AllParamsPage : public StackedPage {
    Q_OBJECT
public:
    explicit AllParamsPage(PageContext ctx, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return _search; }
    QPushButton *readAllButton() const { return _readAll; }
    QListView *view() const { return _view; }
    ParamListModel *listModel() const { return _model; }
    // The rows the search leaves, in order: their source rows in the list model.
    QList<int> shownRows() const;
    QStringList shownCodes() const;
    bool isBusy() const { return _busy; }
    int done() const { return _done; }
    int total() const { return _total; }

    void setQuery(const QString &query);
    void readAll();
    // What a tap or Enter on a shown row does: read it, then open its dialog.
    void activateRow(int shownRow);

private:
    void _tap(const QModelIndex &proxyIndex);
    void _setProgress(int done, int total);
    void _setBusy(bool busy);
    void _onService();

    PageContext _ctx;
    ParamListModel *_model;
    ParamFilterModel *_filter;
    QLineEdit *_search;
    QPushButton *_readAll;
    BusySpinner *_readSpinner;
    QListView *_view;
    bool _busy = false;
    int _done = 0;
    int _total = 0;
};

} // namespace keldra
