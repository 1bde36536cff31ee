#pragma once
// Two connected pseudo-terminals made by socat: bytes written to one end come out of the other.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace keldra::test {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isReady() const { return _ready; }
    QString left() const { return _dir.filePath(QStringLiteral("left")); }
    QString right() const { return _dir.filePath(QStringLiteral("right")); }
    // Ends socat: both ends hang up.
    void stop();

private:
    QTemporaryDir _dir;
    QProcess _socat;
    bool _ready = false;
};

} // namespace keldra::test
