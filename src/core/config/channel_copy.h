#pragma once
// Copying one scanner channel's settings onto other channels of the same scanner, with a
// report in plain sentences of what landed.

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace keldra {

class ControllerRegistry;

struct ScannerCopyParam {
    int offset = 0; // block start
    QString code;

    bool operator==(const ScannerCopyParam &) const = default;
};

struct ChannelCopyFailure {
    int channel = 0;
    QString code;
    QString message;

    QString label() const;
    QString text() const;
};

struct ChannelCopyReport {
    int source = 0;
    QList<int> targets;
    int parameterCount = 0;
    int copied = 0;
    QList<ChannelCopyFailure> failures;
    QList<int> stopped;
    std::optional<QString> readError;

    bool ok() const;
    QList<int> completed() const;
    QList<int> incomplete() const;
    QString summary() const;
};

// The writable settings of a channel, input type and resolution first.
QList<ScannerCopyParam> scannerCopyParams(const ControllerRegistry &registry, int channel,
                                          const QString &model = QStringLiteral("KD-SCU-08"));

using RegisterRead = std::function<QCoro::Task<int>(int addr)>;
// Writes the setting read from sourceAddr (as `word`) to the same setting of a target channel.
using RegisterWrite = std::function<QCoro::Task<void>(int sourceAddr, int targetAddr, int word)>;

// Checks the channels (ModbusException on a bad choice), reads every setting of the source,
// then writes them target by target. Failures go into the report, not out as exceptions.
QCoro::Task<ChannelCopyReport> copyScannerChannel(const ControllerRegistry &registry, int source, QString model,
                                                  RegisterRead read, QList<int> targets, RegisterWrite write);

QString channelList(QList<int> channels);
QString sentenceCase(const QString &text);

} // namespace keldra
