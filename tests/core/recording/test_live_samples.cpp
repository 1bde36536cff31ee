// The channels a slave's samples carry, for every built-in model, as the report reads them: a
// controller's control temperature first (the one its alarm limits are counted on), its set point
// named so that the report leaves it out, the relay and alarm words never taken for temperatures;
// a scanner's eight channels and the meter's readings each named once, none taken for a set point.
#include "recording/live_samples.h"

#include "catalogue/controller_registry.h"
#include "report/report_data.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace keldra;

namespace {

DashboardData liveOf(const QString &model) {
    DashboardData d;
    d.model = model;
    d.roomTemp = -18.3;
    d.coilTemp = -24.1;
    d.probe1Temp = -24.1;
    d.setpoint = -20.0;
    return d;
}

TEST(LiveSamples, EveryBuiltInModelsChannelsAreNamedAsTheReportReadsThem) {
    struct Case {
        QString model;
        QStringList channels;
        QStringList reported; // what the report counts as temperatures
    };
    const QStringList controllerWords{QStringLiteral("set point"), QStringLiteral("relays"), QStringLiteral("alarms")};
    const QStringList scanner{QStringLiteral("channel 1"), QStringLiteral("channel 2"), QStringLiteral("channel 3"),
                              QStringLiteral("channel 4"), QStringLiteral("channel 5"), QStringLiteral("channel 6"),
                              QStringLiteral("channel 7"), QStringLiteral("channel 8")};
    const QStringList airAndCoil{QStringLiteral("air"), QStringLiteral("evaporator")};
    const QStringList meter{QStringLiteral("power"), QStringLiteral("energy"), QStringLiteral("voltage 1"),
                            QStringLiteral("voltage 2"), QStringLiteral("voltage 3")};
    const QStringList tiq{QStringLiteral("air"), QStringLiteral("probe 1"), QStringLiteral("probe 2"),
                          QStringLiteral("probe 3"), QStringLiteral("probe 4")};
    const QStringList vm{QStringLiteral("air"), QStringLiteral("probe 1"), QStringLiteral("probe 2"),
                         QStringLiteral("probe 3")};
    const QList<Case> cases{
        {QStringLiteral("Keldra 4410"), airAndCoil + controllerWords, airAndCoil},
        {QStringLiteral("RCX 3050"), airAndCoil + controllerWords, airAndCoil},
        {QStringLiteral("RCX 1800T"), airAndCoil + controllerWords, airAndCoil},
        {QStringLiteral("TiQ 260"), tiq + controllerWords, tiq},
        {QStringLiteral("VM 140"), vm + controllerWords, vm},
        {QStringLiteral("KD-SCU-08"), scanner, scanner},
        {QStringLiteral("KD-SCV-08"), scanner, scanner},
        {QStringLiteral("EMT-610"), meter, meter},
    };
    ControllerRegistry registry;
    QStringList covered;
    for (const Case &c : cases)
        covered << c.model;
    for (const QString &model : registry.models())
        EXPECT_TRUE(covered.contains(model)) << model.toStdString() << " is a built-in model this table lacks";

    for (const Case &c : cases) {
        SCOPED_TRACE(c.model.toStdString());
        const DashboardData d = liveOf(c.model);
        const HistorySample sample = historySample(QStringLiteral("Store A"), 1, d, 1000, true);
        QStringList names;
        for (const HistoryChannel &channel : sample.key.channels)
            names << channel.name;
        EXPECT_EQ(names, c.channels) << names.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()).size(), names.size()) << "a name twice";
        ASSERT_EQ(sample.values.size(), names.size());
        QStringList reported;
        for (const qsizetype i : reportedChannels(sample.key))
            reported << names[i];
        EXPECT_EQ(reported, c.reported) << reported.join(QStringLiteral(", ")).toStdString();
        if (!isControllerModel(c.model))
            continue;
        // The first is the control temperature: the one the report counts the limits on.
        ASSERT_EQ(reportedChannels(sample.key).front(), 0);
        EXPECT_DOUBLE_EQ(sample.values[0], *d.roomTemp);
        const qsizetype set = names.indexOf(QStringLiteral("set point"));
        EXPECT_DOUBLE_EQ(sample.values[set], *d.setpoint);
        EXPECT_EQ(sample.key.channels[names.indexOf(QStringLiteral("relays"))].kind, HistoryChannel::Kind::word);
        EXPECT_EQ(sample.key.channels[names.indexOf(QStringLiteral("alarms"))].kind, HistoryChannel::Kind::word);
    }
}

} // namespace
