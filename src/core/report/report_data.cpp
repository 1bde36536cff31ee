/*
 * Gathers the report's figures from the history database into plain ReportData, and words
 * durations for it. collectReport first groups the recorded series by site and slave, sorts the
 * groups, then turns each into one ReportController: reportedChannels picks the channels,
 * dailySummary fills their days, and events are split into periods and changes. Grouping has to be
 * complete before that second pass, since a slave recorded under two models becomes one controller
 * holding the series of both.
 */
#include "report/report_data.h"

#include "bus/dashboard_data.h"
#include "catalogue/scanner.h"

#include <algorithm>

namespace keldra {

// The result holds ascending positions in key.channels. Names are compared without regard to case
// or extra blanks: "Set  Point", "SP" and "sp 1" are left out, "spare" stays in. A TiQ 260 key
// gives 0 to 4, air and its four probes.
QList<qsizetype> reportedChannels(const HistoryKey &key) {
    QList<qsizetype> found;
    for (qsizetype i = 0; i < key.channels.size(); ++i) {
        const HistoryChannel &channel = key.channels[i];
        const QString name = channel.name.simplified().toLower();
        const bool setPoint = name.contains(QStringLiteral("set")) || name == QStringLiteral("sp") ||
                              name.startsWith(QStringLiteral("sp "));
        if (channel.kind == HistoryChannel::Kind::value && !setPoint)
            found << i;
    }
    return found;
}

bool isControllerModel(const QString &model) { return !isScannerModel(model) && model != meterModel; }

ReportData collectReport(HistoryDb &db, const ReportRequest &request) {
    ReportData data;
    data.request = request;
    data.madeAt = request.madeAt.isValid() ? request.madeAt : QDateTime::currentDateTime();

    struct Group {
        QString site;
        int slave = 0;
        QList<HistoryDb::Source> sources;
    };
    QList<Group> groups;
    // Finds the group of a site and slave or appends an empty one. The reference holds only until
    // the next append, which may move the list, so each use ends within its own statement.
    auto group = [&](const QString &site, int slave) -> Group & {
        for (Group &one : groups)
            if (one.site == site && one.slave == slave)
                return one;
        groups.append({site, slave, {}});
        return groups.last();
    };
    if (request.slaves.isEmpty()) {
        for (const HistoryDb::Source &source : db.sources(request.site, -1))
            if (isControllerModel(source.key.model))
                group(source.key.site, source.key.slave).sources << source;
    } else {
        // A slave named is reported whatever it is (a scanner's channels are temperatures too), and
        // said to hold nothing when nothing of it was recorded.
        for (const int slave : request.slaves) {
            const qsizetype before = groups.size();
            for (const HistoryDb::Source &source : db.sources(request.site, slave))
                group(source.key.site, slave).sources << source;
            // Called for its side effect: a slave with events but no series still gets a group,
            // and so a section.
            for (const HistoryEvent &event : db.events(request.site, slave, request.from, request.to))
                group(event.site, slave);
            if (groups.size() == before && std::none_of(groups.begin(), groups.end(), [&](const Group &g) { return g.slave == slave; }))
                group(request.site, slave);
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) {
        return a.site != b.site ? a.site < b.site : a.slave < b.slave;
    });

    for (const Group &one : groups) {
        ReportController controller;
        controller.site = one.site;
        controller.slave = one.slave;
        // A slave's own limits replace the general ones as a whole: with only a high limit of its
        // own, it takes no low one from request.limits.
        controller.limits = request.slaveLimits.value(one.slave, request.limits);
        for (const HistoryDb::Source &source : one.sources) {
            if (!controller.models.contains(source.key.model))
                controller.models << source.key.model;
            const bool controllerSeries = isControllerModel(source.key.model);
            for (const qsizetype index : reportedChannels(source.key)) {
                ReportChannel channel;
                channel.limited = controller.limits.any() && (!controllerSeries || index == reportedChannels(source.key).front());
                channel.model = source.key.model;
                channel.name = source.key.channels[index].name;
                channel.decimals = source.key.channels[index].decimals;
                channel.days = dailySummary(db, source, static_cast<int>(index), request.from, request.to,
                                            channel.limited ? controller.limits.low : std::nullopt,
                                            channel.limited ? controller.limits.high : std::nullopt);
                for (const HistoryDay &day : channel.days)
                    controller.recorded = controller.recorded || day.min.has_value();
                controller.channels << std::move(channel);
            }
        }
        // Events of the slave at its site: with no site asked for and no series found, of every site.
        for (HistoryEvent &event : db.events(one.site, one.slave, request.from, request.to)) {
            if (event.kind == HistoryEvent::Kind::alarm || event.kind == HistoryEvent::Kind::linkLost)
                controller.periods << std::move(event);
            else
                controller.changes << std::move(event);
        }
        data.controllers << std::move(controller);
    }
    return data;
}

QString durationText(qint64 ms) {
    if (ms <= 0)
        return QStringLiteral("0 min");
    if (ms < 60000)
        return QStringLiteral("under 1 min");
    // Seconds are dropped from here on. 7,500,000 ms are 125 min, shown as "2 h 05 min"; 1440 min
    // are still "24 h 00 min"; 4560 min give 3 days and 76 % 24 = 4 hours, "3 d 4 h".
    const qint64 minutes = ms / 60000;
    const qint64 days = minutes / 1440;
    const qint64 hours = days >= 2 ? minutes / 60 % 24 : minutes / 60;
    if (days >= 2)
        return QStringLiteral("%1 d %2 h").arg(days).arg(hours);
    if (minutes >= 60)
        return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 min").arg(minutes);
}

} // namespace keldra
