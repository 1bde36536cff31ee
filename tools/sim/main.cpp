// keldra-sim: simulated devices on a pseudo-terminal, one or several on one line. See README.md,
// "Simulator".

#include "simulator.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Self-pipe between the handler and the main loop: onSignal writes to the second end and run() is
// given the first. It sits at file scope because a plain signal handler is passed nothing but the
// signal number.
int stopPipe[2] = {-1, -1};

// Only an async-signal-safe write: the loop sees the byte and ends in order.
void onSignal(int) {
    // write() may change errno, and the signal can land between a failed call and the code that
    // reads its errno, so the value is put back before returning.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
    errno = saved;
}

bool installSignalHandlers() {
    // The pipe must exist before any handler is installed, or an early signal would write to
    // descriptor -1. O_NONBLOCK keeps the handler from hanging on a full pipe; a byte lost then
    // does not matter, as unread ones are already waiting.
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // SIGPIPE is ignored so that writing to a closed pipe or socket fails with EPIPE instead of
    // ending the process.
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGHUP, &action, nullptr) == 0 && ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

void printLine(std::FILE *stream, const QString &text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fprintf(stream, "%s\n", bytes.constData());
    // stdout is normally block-buffered when it is not a terminal; without the flush, a program
    // waiting for the READY line through a pipe would not see it.
    std::fflush(stream);
}

} // namespace

int main(int argc, char **argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const keldra::sim::ParsedOptions parsed = keldra::sim::parseOptions(arguments);
    if (parsed.help) {
        std::fputs(keldra::sim::usageText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!parsed.options) {
        printLine(stderr, QStringLiteral("keldra-sim: ") + parsed.error);
        printLine(stderr, QStringLiteral("Try keldra-sim --help."));
        // Exit status 2 means a bad command line; failures while setting up return 1.
        return 2;
    }
    if (!installSignalHandlers()) {
        printLine(stderr, QStringLiteral("keldra-sim: cannot install signal handlers"));
        return 1;
    }

    keldra::sim::Simulator simulator(*parsed.options);
    QString error;
    if (!simulator.start(&error)) {
        printLine(stderr, QStringLiteral("keldra-sim: ") + error);
        return 1;
    }
    if (parsed.options->site) {
        for (const keldra::sim::DeviceSpec &device : parsed.options->devices)
            printLine(stdout, QStringLiteral("DEVICE %1 ").arg(device.slave) + device.model);
    }
    // These lines appear only after start() has succeeded, and READY comes last, so a reader that
    // has seen it already holds the device list and the control path.
    printLine(stdout, QStringLiteral("CONTROL ") + simulator.controlPath());
    printLine(stdout, QStringLiteral("READY ") + parsed.options->linkPath);
    simulator.run(stopPipe[0]);
    return 0;
}
