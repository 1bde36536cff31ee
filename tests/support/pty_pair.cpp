/*
 * Keeps socat running as a child process, its two terminals reachable through links in a temporary
 * folder.
 */
#include "pty_pair.h"

#include "coro_test.h"

#include <QFileInfo>

namespace keldra::test {

PtyPair::PtyPair() {
    const auto end = [this](const QString &name) {
        return QStringLiteral("PTY,link=%1,raw,echo=0").arg(_dir.filePath(name));
    };
    _socat.setProgram(QStringLiteral("socat"));
    _socat.setArguments({end(QStringLiteral("left")), end(QStringLiteral("right"))});
    _socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _socat.start();
    if (!_socat.waitForStarted(5000))
        return;
    // A started socat has not necessarily made its links yet, so wait for both, up to spinUntil's
    // 5 seconds.
    _ready = spinUntil([this] { return QFileInfo::exists(left()) && QFileInfo::exists(right()); });
}

PtyPair::~PtyPair() { stop(); }

// A second call finds the process gone and returns, so the destructor may follow an explicit
// stop().
void PtyPair::stop() {
    if (_socat.state() == QProcess::NotRunning)
        return;
    _socat.terminate();
    if (!_socat.waitForFinished(3000)) {
        _socat.kill();
        _socat.waitForFinished(3000);
    }
}

} // namespace keldra::test
