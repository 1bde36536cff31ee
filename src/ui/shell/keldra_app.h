#pragma once
// The program's one window: the dark main screen under the title "Keldra Console".

#include <QMainWindow>

namespace keldra {

class BleCentral;
class HomeScreen;
class KnownBridges;
class ModbusService;
class SiteMonitor;

class KeldraApp : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QStringView windowTitle = u"Keldra Console";

    // `site` may be null: the window then has no Site page.
    KeldraApp(ModbusService &service, KnownBridges &bridges, BleCentral *ble, SiteMonitor *site = nullptr,
              QWidget *parent = nullptr);
    HomeScreen *homeScreen() const { return _home; }

protected:
    bool event(QEvent *event) override;

private:
    HomeScreen *_home;
    bool _iconSet = false;
};

} // namespace keldra
