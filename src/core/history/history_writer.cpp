#include "history/history_writer.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

namespace keldra {

namespace {

QString bootId() {
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

// Field 22 of /proc/PID/stat; nullopt when there is no such process. The name in field 2 may hold
// spaces and parentheses, so the fields are counted from its last ')'.
std::optional<QString> startTicks(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // After the name come field 3 (state) onwards: field 22 is the 20th of these.
    if (fields.size() < 20)
        return std::nullopt;
    return QString::fromLatin1(fields.at(19));
}

} // namespace

HistoryWriter HistoryWriter::self() {
    HistoryWriter writer;
    writer.host = QSysInfo::machineHostName();
    writer.boot = bootId();
    writer.pid = QCoreApplication::applicationPid();
    writer.started = startTicks(writer.pid).value_or(QString());
    return writer;
}

bool historyWriterGone(const HistoryWriter &writer, qint64 now, qint64 staleMs) {
    static const HistoryWriter me = HistoryWriter::self();
    if (writer.host == me.host && !me.boot.isEmpty() && !writer.boot.isEmpty()) {
        if (writer.boot != me.boot)
            return true; // the machine was started again since
        const auto started = startTicks(writer.pid);
        return !started || *started != writer.started;
    }
    return now - writer.beat > staleMs;
}

} // namespace keldra
