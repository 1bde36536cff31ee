#pragma once
// The whole site at a glance: one tile per slave of the bus, alarms first, each kept current by
// the site monitor and changed in place. Choosing a tile shows that slave on the pages (a device
// change: the window reconnects to it); the editor below adds, labels and removes slaves.

#include <QHash>
#include <QList>
#include <QWidget>

#include <optional>

class QGridLayout;
class QLabel;
class QScrollArea;

namespace keldra {

class Navigator;
class SiteEditor;
class SiteMonitor;
class SiteTile;

class SitePage : public QWidget {
    Q_OBJECT
public:
    SitePage(SiteMonitor &site, Navigator &nav, QWidget *parent = nullptr);

    // Narrow windows get one column of tiles; wide ones as many as fill the width (2 to 4).
    void setNarrow(bool narrow);
    int columns() const { return _columns; }
    // The tiles in the order shown.
    QList<SiteTile *> tiles() const;
    SiteTile *tile(int slave) const { return _tiles.value(slave); }
    SiteEditor *editor() const { return _editor; }
    QLabel *problemLine() const { return _problem; }
    QLabel *summaryLine() const { return _summary; }
    // How many times a tile was made (a notification changes tiles, it does not make them again).
    int tilesMade() const { return _tilesMade; }

    // What choosing a tile does: shows that slave on the pages, then asks for its Home tab.
    void choose(int slave);
    std::optional<int> switching() const { return _switching; }

Q_SIGNALS:
    // The slave is the device shown now: the window opens its Home tab.
    void homeRequested(int slave);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _sync();
    void _onSlave(int slave);
    void _reorder(bool force = false);
    void _updateColumns();
    void _updateSummary();

    SiteMonitor &_site;
    Navigator &_nav;
    QScrollArea *_scroll = nullptr;
    QWidget *_content = nullptr;
    QLabel *_summary = nullptr;
    QLabel *_problem = nullptr;
    QWidget *_tileBox = nullptr;
    QGridLayout *_grid = nullptr;
    SiteEditor *_editor = nullptr;
    QHash<int, SiteTile *> _tiles;
    QList<int> _order;
    bool _narrow = false;
    int _columns = 0;
    int _tilesMade = 0;
    std::optional<int> _switching;
};

} // namespace keldra
