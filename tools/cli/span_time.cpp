/*
 * Turns the two ends of a history span into epoch milliseconds, reading both against one
 * caller-supplied now, so -24h to -1h is exactly 23 hours.
 */
#include "span_time.h"

#include <QDateTime>
#include <QRegularExpression>

namespace keldra::cli {

std::optional<qint64> parseSpanTime(const QString &given, qint64 now) {
    const QString text = given.trimmed();
    if (text == QStringLiteral("now"))
        return now;
    // Case matters and six digits is the limit, so the largest count, 999999 days, is about 8.6e13
    // ms and cannot overflow qint64.
    static const QRegularExpression relative(QStringLiteral("^-(\\d{1,6})([smhd])$"));
    if (const auto match = relative.match(text); match.hasMatch()) {
        const qint64 count = match.captured(1).toLongLong();
        const QChar unit = match.captured(2).front();
        // The pattern admits four letters only, so the last branch can only be d.
        const qint64 unitMs = unit == QLatin1Char('s') ? 1000 : unit == QLatin1Char('m') ? 60000
                              : unit == QLatin1Char('h') ? 3600000 : 86400000;
        // For -90m this is now - 90 * 60000, 5400000 ms back.
        return now - count * unitMs;
    }
    QString iso = text;
    iso.replace(QLatin1Char(' '), QLatin1Char('T'));
    QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (!day.isValid())
            return std::nullopt;
        time = day.startOfDay();
    }
    return time.toMSecsSinceEpoch();
}

SpanTimes parseSpanTimes(const QString &from, const QString &to, qint64 now) {
    SpanTimes span;
    const auto fromTime = parseSpanTime(from, now);
    const auto toTime = parseSpanTime(to, now);
    // Only the first problem is reported, --from ahead of --to; equal times are refused too, so an
    // accepted span is never empty.
    if (!fromTime)
        span.error = QStringLiteral("--from takes a time such as 2024-03-04T10:00, -24h or -7d, not '%1'").arg(from);
    else if (!toTime)
        span.error = QStringLiteral("--to takes a time such as 2024-03-04T10:00, -1h or now, not '%1'").arg(to);
    else if (*fromTime >= *toTime)
        span.error = QStringLiteral("--from must be before --to");
    else {
        // Set only on success: with an error, both ends stay 0.
        span.from = *fromTime;
        span.to = *toTime;
    }
    return span;
}

} // namespace keldra::cli
