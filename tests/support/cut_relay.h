#pragma once
// A relay between the program and a device on real pseudo-terminals, which can pull the cable
// at a chosen frame: the program opens one end of a socat pair, the relay (on the test's event
// loop) passes whole request frames on to the device's terminal (keldra-sim) and its replies
// back, and cut() ends socat so that the program's end hangs up exactly as an unplugged adapter.

#include "pty_pair.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <memory>

namespace keldra::test {

class CutRelay {
public:
    enum class Action {
        forward,           // pass the request on and its reply back
        cutNow,            // swallow the request and cut: the program waits for a reply that never comes
        cutAfterDelay,     // swallow the request and cut after delay() (say, in the grace wait)
        forwardThenCut,    // pass the request on, its reply back, then cut a moment later (between two
                           // requests, or while the next one waits: the loop decides)
    };
    // Called for every whole request frame the program sends; index counts from 1.
    using Rule = std::function<Action(int index, const QByteArray &frame)>;

    explicit CutRelay(const QString &devicePath);
    ~CutRelay();
    CutRelay(const CutRelay &) = delete;
    CutRelay &operator=(const CutRelay &) = delete;

    bool isReady() const { return _ready; }
    // The end the program opens.
    QString path() const { return _pair.left(); }
    void setRule(Rule rule) { _rule = std::move(rule); }
    void setDelay(int ms) { _delayMs = ms; }
    // Requests seen so far, and the index the count starts again from (see restartCount).
    int requests() const { return _requests; }
    void restartCount() { _requests = 0; }
    bool isCut() const { return _cut; }
    // Pulls the cable now.
    void cut();

private:
    void _fromProgram();
    void _fromDevice();
    void _release();

    PtyPair _pair;
    int _programFd = -1;
    int _deviceFd = -1;
    std::unique_ptr<QSocketNotifier> _programNotifier;
    std::unique_ptr<QSocketNotifier> _deviceNotifier;
    QByteArray _request;
    QByteArray _reply;
    int _replyFunction = 0;
    bool _cutAfterReply = false;
    bool _swallow = false; // the cable is about to go: nothing more reaches the device
    int _requests = 0;
    int _delayMs = 0;
    bool _cut = false;
    bool _ready = false;
    Rule _rule;
};

} // namespace keldra::test
