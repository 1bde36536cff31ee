#pragma once
// The Bluetooth bridges seen or used recently, kept in "bridges.json" so that a bridge can
// be offered even when the last scan missed it.

#include "link/link_types.h"

#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <optional>

namespace keldra {

Q_DECLARE_LOGGING_CATEGORY(lcBridges)

struct KnownBridge {
    QString id; // "ble:" + address
    QString name;
    QDateTime lastSeen; // local time
    bool operator==(const KnownBridge &) const = default;
};

class KnownBridges : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxEntries = 4;

    // The file lives in the application-support folder, worked out at the first load or save.
    explicit KnownBridges(QObject *parent = nullptr);
    // The file lives in `folder` (created when missing).
    explicit KnownBridges(QString folder, QObject *parent = nullptr);

    // Reads the file once at start-up. A missing, unreadable or malformed file leaves the list as it was.
    void load();
    // Puts a bridge at the front with the current time, keeps the newest entries and saves.
    // Records without a Bluetooth address are ignored.
    void remember(const SerialDeviceInfo &info);
    // Newest first.
    QList<KnownBridge> bridges() const { return _bridges; }
    // Empty until the first load or save has worked it out.
    QString filePath() const { return _filePath.value_or(QString()); }

Q_SIGNALS:
    void changed();

private:
    QString _path();
    void _save();

    std::optional<QString> _folder;
    std::optional<QString> _filePath;
    QList<KnownBridge> _bridges;
};

// The file's time form: YYYY-MM-DDTHH:MM:SS.mmm, plus three microsecond digits when not zero.
QString formatLastSeen(const QDateTime &time);
// Reads either form (and a shorter fraction, or none); nothing when the text is not such a time.
std::optional<QDateTime> parseLastSeen(const QString &text);

// "just now", "5 min ago", "3 h ago", "yesterday", "4 days ago".
QString lastSeenLabel(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTime());

} // namespace keldra
