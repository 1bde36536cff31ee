#include "cut_relay.h"

#include "pty_io.h"

#include <QTimer>

#include <unistd.h>

namespace keldra::test {

namespace {

// Length of a whole reply to `function`, or 0 while too few bytes have come to tell.
qsizetype replyLength(const QByteArray &reply, int function) {
    if (reply.size() < 3)
        return 0;
    if (quint8(reply.at(1)) & 0x80)
        return 5;
    if (function == 5 || function == 6)
        return 8;
    return 5 + quint8(reply.at(2));
}

} // namespace

CutRelay::CutRelay(const QString &devicePath) {
    if (!_pair.isReady())
        return;
    _programFd = openRawTerminal(_pair.right());
    _deviceFd = openRawTerminal(devicePath);
    if (_programFd < 0 || _deviceFd < 0) {
        _release();
        return;
    }
    _programNotifier = std::make_unique<QSocketNotifier>(_programFd, QSocketNotifier::Read);
    QObject::connect(_programNotifier.get(), &QSocketNotifier::activated, _programNotifier.get(),
                     [this] { _fromProgram(); });
    _deviceNotifier = std::make_unique<QSocketNotifier>(_deviceFd, QSocketNotifier::Read);
    QObject::connect(_deviceNotifier.get(), &QSocketNotifier::activated, _deviceNotifier.get(),
                     [this] { _fromDevice(); });
    _ready = true;
}

CutRelay::~CutRelay() {
    cut();
    _programNotifier.reset();
    _deviceNotifier.reset();
}

void CutRelay::_fromProgram() {
    _request.append(drainFd(_programFd));
    // The master sends only functions 1, 3, 4, 5 and 6: eight bytes each.
    while (!_cut && _request.size() >= 8) {
        const QByteArray frame = _request.left(8);
        _request.remove(0, 8);
        ++_requests;
        if (_swallow)
            continue;
        const Action action = _rule ? _rule(_requests, frame) : Action::forward;
        switch (action) {
        case Action::forward:
        case Action::forwardThenCut:
            _cutAfterReply = action == Action::forwardThenCut;
            _replyFunction = quint8(frame.at(1));
            _reply.clear();
            writeAllFd(_deviceFd, frame);
            break;
        case Action::cutNow:
            cut();
            return;
        case Action::cutAfterDelay:
            _swallow = true;
            QTimer::singleShot(_delayMs, _programNotifier.get(), [this] { cut(); });
            return;
        }
    }
}

void CutRelay::_fromDevice() {
    const QByteArray bytes = drainFd(_deviceFd);
    if (_cut)
        return;
    writeAllFd(_programFd, bytes);
    _reply.append(bytes);
    const qsizetype whole = replyLength(_reply, _replyFunction);
    if (_cutAfterReply && whole > 0 && _reply.size() >= whole) {
        _cutAfterReply = false;
        // A hang-up discards what the program has not read yet: give the reply a moment to
        // arrive (requests meanwhile are swallowed), then pull the cable.
        _swallow = true;
        QTimer::singleShot(3, _deviceNotifier.get(), [this] { cut(); });
    }
}

void CutRelay::cut() {
    if (_cut)
        return;
    _cut = true;
    // cut() may run inside a notifier's own signal: they are switched off here and destroyed
    // with the relay, so nothing touches the closed descriptors.
    if (_programNotifier)
        _programNotifier->setEnabled(false);
    if (_deviceNotifier)
        _deviceNotifier->setEnabled(false);
    _release();
    _pair.stop();
}

void CutRelay::_release() {
    if (_programFd >= 0)
        ::close(_programFd);
    if (_deviceFd >= 0)
        ::close(_deviceFd);
    _programFd = _deviceFd = -1;
}

} // namespace keldra::test
