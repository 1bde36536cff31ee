// A gateway's MQTT client in a process of its own, for the tests that need one to die (the last
// will) or that read everything its log categories print (no secret in it). Prints "CONNECTED"
// once connected and then runs until killed.
//   mqtt_peer HOST PORT CLIENT_ID STATUS_TOPIC [CREDENTIALS_FILE]

#include "gateway_credentials.h"
#include "mqtt_client.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: mqtt_peer HOST PORT CLIENT_ID STATUS_TOPIC [CREDENTIALS_FILE]\n");
        return 2;
    }
    keldra::mqtt::MqttOptions options;
    options.host = args[1];
    options.port = args[2].toInt();
    options.clientId = args[3];
    options.statusTopic = args[4];
    options.retryFirst = std::chrono::milliseconds(200);
    try {
        if (args.size() > 5)
            options.credentials = keldra::mqtt::readCredentials(args[5]);
        keldra::mqtt::MqttClient client(options);
        QObject::connect(&client, &keldra::mqtt::MqttClient::connectionChanged, [](bool up) {
            std::printf(up ? "CONNECTED\n" : "LOST\n");
            std::fflush(stdout);
        });
        client.start();
        return app.exec();
    } catch (const keldra::mqtt::GatewayError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
