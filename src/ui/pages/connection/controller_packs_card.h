#pragma once
// The controller models the registry knows, where each comes from, and the sync from a
// library address with its outcome: one line, and one more for each pack it left out.

#include "widgets/components.h"

class QLineEdit;
class QPushButton;

namespace keldra {

class BusySpinner;
class ControllerRegistry;
struct SyncSummary;

class ControllerPacksCard : public SectionCard {
    Q_OBJECT
public:
    explicit ControllerPacksCard(ControllerRegistry &registry, QWidget *parent = nullptr);

    QLineEdit *addressField() const { return _address; }
    QPushButton *syncButton() const { return _syncButton; }
    // The progress circle in the button, on screen while a sync runs.
    BusySpinner *syncSpinner() const { return _spinner; }
    bool isSyncing() const { return _syncing; }
    QString resultMessage() const { return _result; }
    QColor resultColour() const;
    void startSync();

Q_SIGNALS:
    // After a sync that succeeded.
    void synced();

private:
    void _refreshModels();
    void _refreshState();
    void _finish(const SyncSummary &summary, const std::optional<QString> &error);

    ControllerRegistry &_registry;
    QWidget *_models;
    QLineEdit *_address;
    QPushButton *_syncButton;
    BusySpinner *_spinner;
    QLabel *_resultLabel;
    QLabel *_lastSynced;
    bool _syncing = false;
    QString _result;
};

// "2025-03-04 14:05:09.120"
QString lastSyncedText(const QDateTime &time);

} // namespace keldra
