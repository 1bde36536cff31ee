#pragma once
// keldra-sim as a child process for tests: starts the built binary with a link in a private
// folder, waits for it to say READY, sends control commands and stops it with SIGTERM. Used by the
// simulator's own tests and by integration tests of the service against simulated devices, one or
// several on the link.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace keldra::test {

class SimProcess {
public:
    SimProcess();
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // $KELDRA_BUILD_DIR/tools/sim/keldra-sim; without the variable, found from the test program's
    // own place in the build folder.
    static QString binaryPath();

    // Starts keldra-sim with these arguments; unless they name a --link, the link goes into a
    // private temporary folder. True once READY was printed within the limit; otherwise the
    // process is stopped and errorText() tells why.
    bool start(const QStringList &arguments, int timeoutMs = 10000);
    // Several devices on one link: each of devices is "MODEL@SLAVE" ("RCX 3050@1"), given as
    // --device; extra holds the line's options. Control commands then name their slave ("@2 ...").
    bool startSite(const QStringList &devices, const QStringList &extra = {}, int timeoutMs = 10000);
    bool isRunning() const { return _process.state() != QProcess::NotRunning; }

    QString linkPath() const { return _linkPath; }
    QString controlPath() const { return _controlPath; }
    QString errorText() const { return _error; }
    // A path in the private folder, for a frame log or other files of the test.
    QString filePath(const QString &name) const { return _dir.filePath(name); }
    // Starts the frame log afresh in the private folder; true when the simulator took it.
    bool logFrames();
    // The write requests (functions 05 and 06) to any slave since then, as the log shows their
    // bytes ("01 06 00 1E 00 37 …"): a frame to another slave is a frame all the same.
    QStringList loggedWrites() const;

    // One control command and its reply line ("ok ..." or "error: ..."); "" when no reply came.
    QString command(const QString &line, int timeoutMs = 3000);

    // SIGTERM, then waits. The exit code, or -1 when it crashed or had to be killed.
    int stop(int timeoutMs = 5000);
    // What it printed on stderr so far.
    QString standardError();

private:
    bool connectControl();

    QTemporaryDir _dir;
    QProcess _process;
    QString _linkPath;
    QString _controlPath;
    QString _error;
    QByteArray _stderr;
    int _control = -1;
};

} // namespace keldra::test
