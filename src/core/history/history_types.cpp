/*
 * Writes a channel list as one line of text and reads it back. The reader refuses the whole text
 * as soon as one part does not parse.
 */
#include "history/history_types.h"

namespace keldra {

QString layoutText(const QList<HistoryChannel> &channels) {
    QStringList parts;
    for (const HistoryChannel &channel : channels)
        parts << channel.name + QLatin1Char(':') +
                     (channel.kind == HistoryChannel::Kind::word ? QStringLiteral("w") : QString::number(channel.decimals));
    return parts.join(QLatin1Char(','));
}

std::optional<QList<HistoryChannel>> layoutFromText(const QString &text) {
    QList<HistoryChannel> channels;
    // Splitting an empty text would yield one empty part, which the colon test refuses; no
    // channels is a valid layout.
    if (text.isEmpty())
        return channels;
    for (const QString &part : text.split(QLatin1Char(','))) {
        // The last colon divides, so "a:b:2" gives the name "a:b" with 2 decimals. A result of 0
        // means an empty name, -1 no colon.
        const qsizetype colon = part.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0)
            return std::nullopt;
        HistoryChannel channel;
        channel.name = part.left(colon);
        const QString tail = part.mid(colon + 1);
        if (tail == QStringLiteral("w")) {
            channel.kind = HistoryChannel::Kind::word;
            channel.decimals = 0;
        } else {
            bool ok = false;
            channel.decimals = tail.toInt(&ok);
            if (!ok || channel.decimals < 0 || channel.decimals > 6)
                return std::nullopt;
        }
        channels << channel;
    }
    return channels;
}

} // namespace keldra
