// `keldra detect`: connect, identify the device and show what detection found.

#include "cli_command.h"
#include "cli_format.h"
#include "device_session.h"

#include "bus/modbus_service.h"

namespace keldra::cli {
namespace {

// The program's own message for a device that answered nothing.
QString noResponse(ModbusService &service) {
    // There may be no device object when the message is made. The transport is then passed as
    // nullopt instead of being read through a null device.
    const auto &device = service.device();
    return ModbusService::noResponseMessage(device ? std::optional(device->transport()) : std::nullopt,
                                            service.slaveId());
}

// Prints what detection found even when the device gave no controller code, then decides the exit
// status. A script must therefore check the status and not take printed output as success.
int runDetect(const Command &command, ControllerRegistry &registry, const QStringList &args) {
    DeviceCommand device(command, registry, Access::readOnly);
    const QCommandLineOption json(QStringLiteral("json"));
    device.parser().addOption(json);
    if (const auto done = device.parse(args))
        return *done;
    const bool asJson = device.parser().isSet(json);

    // Ready::identified is enough, where commands that compare or copy wait for a first poll. The
    // values shown are those left by detection, so code added here cannot count on polled
    // readings.
    return device.run(Ready::identified, [&](DeviceSession &session) -> QCoro::Task<int> {
        ModbusService &service = session.service();
        if (asJson) {
            Json object = Json::object();
            object["model"] = utf8(service.dashboard().model);
            // A number that was not read becomes null, as the help text promises, so it cannot be
            // mistaken for a real 0.
            object["controllerCode"] = integer(service.controllerCode());
            object["softwareRevision"] = integer(service.softwareRevision());
            object["status"] = utf8(service.status());
            // One compact line instead of the indented form used for lists, which suits a script
            // that reads line by line.
            printOut(jsonLine(object));
        } else {
            // The labels form the first column and there is no heading row. Numbers that were not
            // read show as dashes, so the rows stay the same in number and order.
            printOut(alignedTable({{QStringLiteral("Model:"), shown(service.dashboard().model)},
                                   {QStringLiteral("Controller code:"), orDashes(service.controllerCode())},
                                   {QStringLiteral("Software revision:"), orDashes(service.softwareRevision())},
                                   {QStringLiteral("Status:"), shown(service.status())}}));
        }
        // Without the code register the model is only the fallback: say so, and fail.
        if (!service.controllerCode()) {
            // The message goes to standard error after the normal output, so JSON on standard
            // output stays a single valid object.
            printErr(noResponse(service) + QLatin1Char('\n'));
            co_return exitFailed;
        }
        co_return exitOk;
    });
}

} // namespace

// The command keeps a reference to the registry, which must outlive it. The help describes the
// exit status by whether the controller code was read, in line with the last test in runDetect.
Command detectCommand(ControllerRegistry &registry) {
    return withRun(
        {QStringLiteral("detect"), QStringLiteral("connect, identify the device and show its status"),
         QStringLiteral("Usage: keldra detect --port PATH [connection options] [--json]\n"
                        "\n"
                        "Connects, reads the controller code (register 40003) and the software revision,\n"
                        "and prints the model, both numbers and the status line as they stand right after\n"
                        "detection. Nothing is polled and nothing is written.\n"
                        "\n") +
             DeviceOptionSet::helpText(Access::readOnly) +
             QStringLiteral("\n"
                            "Options:\n"
                            "  --json            print one JSON object: model, controllerCode, softwareRevision,\n"
                            "                    status (null for what was not read)\n"
                            "  -h, --help        show this help\n"
                            "\n"
                            "Exit status: 0 when the device answered, 1 when the connection failed or the\n"
                            "controller code could not be read, 2 on a usage error.\n"),
         nullptr},
        [&registry](const Command &command, const QStringList &args) { return runDetect(command, registry, args); });
}

} // namespace keldra::cli
