#pragma once
// The Settings tab: the parameter groups of the model, the configuration sheet, the read-only
// switch, all parameters, the connection status and the about page. The page is kept while the
// model family stays and follows the service in place.

#include "shell/navigator.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace keldra {

// One entry of a settings card: a leading icon or badge, a title, a subtitle and a chevron.
class SettingsEntry : public QAbstractButton {
    Q_OBJECT
public:
    SettingsEntry(QWidget *leading, const QString &title, const QString &subtitle, bool chevron,
                  QWidget *parent = nullptr);
    void setSubtitle(const QString &text);
    QString title() const;
    QString subtitle() const;
    QLabel *subtitleLabel() const { return _subtitle; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *_title;
    QLabel *_subtitle;
};

// The read-only switch with its lock and the line that says what it means now.
class ReadOnlySwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ReadOnlySwitch(QWidget *parent = nullptr);
    void showState(bool readOnly);
    QLabel *subtitleLabel() const { return _subtitle; }
    QLabel *lockLabel() const { return _lock; }
    // The lock drawn now: padlock (closed) or padlockOpen.
    bool lockClosed() const { return _closed; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *_lock;
    QLabel *_subtitle;
    bool _closed = true;
};

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(PageContext ctx, QWidget *parent = nullptr);

    // Present only while the model has parameter groups.
    QWidget *parametersCard() const { return _groupsCard; }
    QLabel *parametersCaption() const { return _groupsCaption; }
    const QList<SettingsEntry *> &groupEntries() const { return _groupEntries; }
    const QList<ParamGroup> &groups() const { return _groups; }
    SettingsEntry *configurationEntry() const { return _configuration; }
    ReadOnlySwitch *readOnlySwitch() const { return _readOnly; }
    SettingsEntry *allParamsEntry() const { return _allParams; }
    QWidget *connectionEntry() const { return _connectionRow; }
    QLabel *connectionStatus() const { return _connectionStatus; }
    // The recorder's status and database path; absent without a recorder.
    QLabel *historyStatus() const { return _historyStatus; }
    SettingsEntry *aboutEntry() const { return _about; }

private:
    void _onService();
    void _rebuildGroups();
    void _showHistory();

    PageContext _ctx;
    QWidget *_historyRow = nullptr;
    QLabel *_historyStatus = nullptr;
    QList<ParamGroup> _groups;
    QLabel *_groupsCaption;
    QWidget *_groupsCard;
    QVBoxLayout *_groupsList;
    QList<SettingsEntry *> _groupEntries;
    SettingsEntry *_configuration;
    ReadOnlySwitch *_readOnly;
    SettingsEntry *_allParams;
    QWidget *_connectionRow;
    QLabel *_connectionStatus;
    SettingsEntry *_about;
};

} // namespace keldra
