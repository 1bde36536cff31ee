#pragma once
// The live state of the connected device: owned by the service, read by every page.

#include "catalogue/scanner.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace keldra {

inline constexpr QStringView meterModel = u"EMT-610";

// The energy meter's decoded input registers, keyed by input address.
struct MeterReadings {
    QMap<int, double> values;
    QMap<int, quint16> counterWords; // raw words of the counter block, from address 86 on
    std::optional<int> runHourAddress; // 114 or 115 where a plausible run hour was found

    std::optional<double> operator[](int addr) const;
    std::optional<double> v1n() const { return (*this)[0]; }
    std::optional<double> v2n() const { return (*this)[2]; }
    std::optional<double> v3n() const { return (*this)[4]; }
    std::optional<double> avgLn() const { return (*this)[6]; }
    std::optional<double> v12() const { return (*this)[8]; }
    std::optional<double> v23() const { return (*this)[10]; }
    std::optional<double> v31() const { return (*this)[12]; }
    std::optional<double> avgLl() const { return (*this)[14]; }
    std::optional<double> i1() const { return (*this)[16]; }
    std::optional<double> i2() const { return (*this)[18]; }
    std::optional<double> i3() const { return (*this)[20]; }
    std::optional<double> avgI() const { return (*this)[22]; }
    std::optional<double> avgPf() const { return (*this)[48]; }
    std::optional<double> frequency() const { return (*this)[50]; }
    std::optional<double> totalKw() const { return (*this)[52]; }
    std::optional<double> totalKvar() const { return (*this)[54]; }
    std::optional<double> totalKva() const { return (*this)[56]; }
    std::optional<double> totalKwh() const { return (*this)[94]; }
    std::optional<double> runHour() const { return (*this)[114]; }
    void clear();
};

struct DashboardData {
    DashboardData();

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
    QList<ScannerChannel> channels; // eight, channel 1 first
    int alarm1Status = 0, alarm2Status = 0;
    MeterReadings meter;
    std::optional<QDateTime> lastUpdate;
    // A fault or alarm word the last read did not get (the device refused it): the alarms are not
    // known, which is not "none".
    bool alarmsUnread = false;

    // Stores the key and gives every channel the model's scanner spec.
    void setModel(const QString &key);
    bool isScanner() const { return isScannerModel(model); }
    bool isMeter() const { return model == meterModel; }
    ScannerSpec scannerSpec() const;
    // Forgets every live value; keeps the model, the temperature scale and the channel specs.
    void clearValues();
};

struct TrendSample {
    std::optional<double> coil;
    std::optional<double> room;
    QDateTime t;
};

} // namespace keldra
