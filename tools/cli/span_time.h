#pragma once
// The times that name a span of the history on the command line (`keldra history`, `keldra report`).

#include <QString>

#include <optional>

namespace keldra::cli {

// ISO 8601 local time or with an offset ("2024-03-04T10:00", "2024-03-04 10:00:00+01:00", a date
// alone for its midnight), "now", or a time back from now ("-24h", "-7d", "-90m"); milliseconds
// since the epoch, nothing for a text that is none of these.
std::optional<qint64> parseSpanTime(const QString &given, qint64 now);

// --from and --to read together: the span, or the usage error to give.
struct SpanTimes {
    qint64 from = 0;
    qint64 to = 0;
    QString error; // empty when both are good and from is before to
};
SpanTimes parseSpanTimes(const QString &from, const QString &to, qint64 now);

} // namespace keldra::cli
