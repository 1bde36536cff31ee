#pragma once
// Copies one scanner channel's settings onto the channels the user picks: the source, the
// targets, a confirmation that names what will be overwritten, then the report in plain
// sentences (or the reason nothing was tried). Shown only while the model is a scanner.

#include "config/channel_copy.h"
#include "widgets/components.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QTimer;

namespace keldra {

class ModbusService;

// The words of the card and its confirmation.
QString channelCopyIntro(int settings);
QString channelCopyButtonText(bool busy, int targets);
QString channelCopyConfirmText(int settings, int source, const QList<int> &targets);

class ChannelCopyCard : public SectionCard {
    Q_OBJECT
public:
    explicit ChannelCopyCard(ModbusService &service, QWidget *parent = nullptr);

    int source() const { return _source; }
    // Ascending.
    QList<int> targets() const;
    bool isBusy() const { return _busy; }
    const std::optional<ChannelCopyReport> &report() const { return _report; }
    const std::optional<QString> &error() const { return _error; }
    // The settings a copy from the current source writes.
    int settingCount() const;

    QComboBox *sourceBox() const { return _sourceBox; }
    QPushButton *selectAllButton() const { return _selectAll; }
    QPushButton *clearAllButton() const { return _clearAll; }
    const QList<QCheckBox *> &targetBoxes() const { return _boxes; }
    QPushButton *copyButton() const { return _copy; }
    QLabel *introLabel() const { return _intro; }
    QLabel *offlineLabel() const { return _offline; }
    QLabel *outcomeLabel() const { return _outcome; }
    QLabel *outcomeIcon() const { return _outcomeIcon; }
    QColor outcomeColour() const { return _outcomeColour; }
    // The confirmation while it is open.
    QMessageBox *confirmation() const;

    void setSource(int channel);
    void setTarget(int channel, bool on);
    void selectAll();
    void clearAll();
    // Asks for the confirmation; the copy starts when it is answered with "Copy".
    void requestCopy();

private:
    void _refresh();
    void _changed();
    void _start(int source, QList<int> targets);
    void _spin();

    ModbusService &_service;
    int _source = 1;
    QSet<int> _targets;
    bool _busy = false;
    std::optional<ChannelCopyReport> _report;
    std::optional<QString> _error;

    QLabel *_intro;
    QComboBox *_sourceBox;
    QPushButton *_selectAll;
    QPushButton *_clearAll;
    QList<QCheckBox *> _boxes;
    QPushButton *_copy;
    QLabel *_offline;
    QWidget *_outcomeRow;
    QLabel *_outcomeIcon;
    QLabel *_outcome;
    QColor _outcomeColour;
    QIcon _copyIcon;
    QTimer *_spinner;
    int _spinAngle = 0;
    QPointer<QMessageBox> _confirm;
};

} // namespace keldra
