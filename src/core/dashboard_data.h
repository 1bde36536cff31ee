#pragma once
// The live state of the connected device: owned by the service, read by every page.

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace keldra {

struct DashboardData {
    QString model = QStringLiteral("Keldra 4410");
    double tempScale = 0.1;

    std::optional<double> roomTemp, coilTemp;
    std::optional<double> probe1Temp, probe2Temp, probe3Temp, probe4Temp;
    std::optional<QString> roomStatus;
    std::optional<QString> probe1Status, probe2Status, probe3Status, probe4Status;
    int controlProbe = 0;
    std::optional<double> setpointReadout, logHigh, logLow;
    std::optional<double> setpoint, minSetpoint, maxSetpoint, differential;
    bool cooling = false;
    bool defrosting = false;
    bool alarmActive = false;
    int relayBits = 0;
    std::optional<int> stateWord;
    int faultWord1 = 0, faultWord2 = 0, faultWord3 = 0, faultWord4 = 0, faultWord5 = 0, faultWord6 = 0,
        faultWord7 = 0, faultWord8 = 0, faultWord9 = 0;
    std::optional<double> compressorCurrent;
    QList<int> faultCodes;
    int alarm1Status = 0, alarm2Status = 0;
    std::optional<QDateTime> lastUpdate;

    // Forgets every live value; keeps the model, the temperature scale and the channel set-up.
    void clearValues();
};

struct TrendSample {
    std::optional<double> coil;
    std::optional<double> room;
    QDateTime t;
};

} // namespace keldra
