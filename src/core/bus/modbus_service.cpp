#include "bus/modbus_service.h"

#include "base/diagnostics.h"

#include "base/completion.h"

namespace keldra {

using namespace std::chrono_literals;

ModbusService::ModbusService(ControllerRegistry &registry, BleCentral *ble, ServiceTimings timings, QObject *parent)
    : QObject(parent), _timings(timings), _registry(registry), _ble(ble) {
    _openLink = [this](SerialDeviceInfo info, int baud, int parity) {
        return SerialLink::open(std::move(info), baud, parity, _ble);
    };
    _pollTimer.setInterval(_timings.pollPeriod);
    QObject::connect(&_pollTimer, &QTimer::timeout, this, [this] { (void)_pollOnce(); });
}

ModbusService::~ModbusService() {
    // Owners disconnect first; this only makes sure no port stays open.
    _pollTimer.stop();
    if (_link)
        _link->stopListening();
}

// --- Messages and labels ---------------------------------------------------------------------

QString ModbusService::openFailureMessage(LinkTransport transport, const QString &name) {
    if (transport == LinkTransport::bleBridge)
        return QStringLiteral("Could not connect to ") + name + QStringLiteral(" — check the bridge is powered and in range");
    return QStringLiteral("Could not open ") + name + QStringLiteral(" — check the USB adapter is plugged in");
}

QString ModbusService::noResponseMessage(std::optional<LinkTransport> transport, int slaveId) {
    QString hint = QStringLiteral(" — check RS-485 link");
    if (transport == LinkTransport::bleBridge)
        hint = QStringLiteral(" — check the Bluetooth bridge and the RS-485 link");
    else if (transport == LinkTransport::usbAdapter)
        hint = QStringLiteral(" — check the USB adapter and the RS-485 link");
    return QStringLiteral("No response from slave ") + QString::number(slaveId) + hint;
}

QString ModbusService::connectionLabel() const {
    if (_state == LinkState::connected)
        return QStringLiteral("CONNECTED");
    if (_lastFailure == LinkFailure::permissionDenied || _lastFailure == LinkFailure::permissionUnavailable)
        return QStringLiteral("PERMISSION NEEDED");
    if (_faultTransport == LinkTransport::bleBridge)
        return QStringLiteral("BRIDGE DISCONNECTED");
    if (_faultTransport == LinkTransport::usbAdapter)
        return QStringLiteral("ADAPTER DISCONNECTED");
    return QStringLiteral("NOT CONNECTED");
}

// --- Settings --------------------------------------------------------------------------------

void ModbusService::clearFault() {
    _faultTransport.reset();
    _lastFailure.reset();
}

QCoro::Task<void> ModbusService::applyPortSettings(int baud, int parity, int slaveId) {
    const bool changed = baud != _baud || parity != _parity || slaveId != _slaveId;
    _baud = baud;
    _parity = parity;
    _slaveId = slaveId;
    _stopBits = 1;
    // Another slave or other line settings mean another device: what was read from, composed for
    // or compared with the old one ends as on a reconnect, and detection runs again.
    if (changed && _link && _device) {
        const SerialDeviceInfo device = *_device;
        co_await connect(device);
        co_return;
    }
    if (_link)
        co_await _link->setParameters(baud, 1, parity);
    _notify();
}

void ModbusService::setReadOnly(bool on) {
    _readOnly = on;
    _notify();
}

void ModbusService::setModelOverride(const QString &model) {
    _modelOverride = model;
    if (model != QStringLiteral("auto")) {
        // A model chosen by hand needs no answer to be known.
        _modelDetected = _state == LinkState::connected;
        _dashboard.setModel(model);
        _clearCaches();
        _dashboard.tempScale = 0.1;
        _coilOnValue = ModbusRtu::defaultCoilOnValue;
    }
    _notify();
}

void ModbusService::setContinuousRead(bool on) {
    if (on == _continuousRead)
        return;
    _continuousRead = on;
    if (!on)
        _pollTimer.stop();
    else if (_state == LinkState::connected)
        _startPolling();
    _notify();
}

void ModbusService::_clearCaches() {
    _paramValues.clear();
    _rawWords.clear();
    _tenthsKeys.clear();
}

// --- Connecting ------------------------------------------------------------------------------

QCoro::Task<bool> ModbusService::connect(SerialDeviceInfo info) {
    // A port that a bus scan holds is refused before the present connection is touched.
    if (const auto held = _portOwners.holder(info); held && *held != PortUse::connection)
        throw PortInUse(PortOwners::refusal(info, *held, PortUse::connection));
    co_await disconnect();
    // Held from here, through the open, for as long as the link lives (a scan that took the port
    // during the disconnect is refused to us the same way).
    PortOwners::Claim claim = _portOwners.claim(info, PortUse::connection);
    _trend.clear();
    ++_trendRevision;
    clearFault();

    _lastAttempt = info;
    _state = LinkState::connecting;
    _status = QStringLiteral("Connecting…");
    _notify();

    QString error;
    std::optional<LinkFailure> failure;
    std::optional<int> generation; // of the link once it is open
    try {
        std::unique_ptr<SerialLink> link = co_await _openLink(info, _baud, _parity);
        if (!link) {
            _status = openFailureMessage(info.transport(), info.name());
            _faultTransport = info.transport();
            _lastFailure = LinkFailure::openFailed;
            _state = LinkState::disconnected;
            _notify();
            co_return false;
        }
        _link = std::move(link);
        _portClaim = std::move(claim);
        _device = info;
        generation = _linkGeneration;
        _link->listen([this](const QByteArray &chunk) { _onData(chunk); },
                      [this, own = _linkGeneration](const QString &message) {
                          qCDebug(lcLink).noquote() << "link lost:" << message;
                          // Only the link of this connection may tear it down.
                          if (own == _linkGeneration)
                              (void)disconnect(true);
                      });
        _state = LinkState::connected;
        _status = QStringLiteral("Connected — detecting controller…");
        _notify();

        co_await _detectModel();
        // The link may have been lost meanwhile: that disconnect has said why.
        if (_stale(*generation))
            co_return false;
        _startPolling();
        co_return true;
    } catch (const LinkError &e) {
        failure = e.failure();
        error = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // Lost during detection: the disconnect of that link has set the state and said why.
    if (generation && _stale(*generation))
        co_return false;
    qCWarning(lcLink).noquote() << QStringLiteral("connect ") + info.id() + QStringLiteral(" failed: ") + error;
    _lastFailure = failure.value_or(LinkFailure::openFailed);
    _status = openFailureMessage(info.transport(), info.name());
    _faultTransport = info.transport();
    _state = LinkState::disconnected;
    _notify();
    co_return false;
}

QCoro::Task<bool> ModbusService::retryLastAttempt() {
    if (!_lastAttempt)
        co_return false;
    co_return co_await connect(*_lastAttempt);
}

QCoro::Task<void> ModbusService::disconnect(bool faulted) {
    if (_disconnecting) {
        auto running = _disconnecting;
        co_await running->wait(-1ms);
        co_return;
    }
    auto op = std::make_shared<ReplySlot<bool>>();
    _disconnecting = op;
    try {
        co_await _disconnectSteps(faulted);
    } catch (const std::exception &e) {
        qCDebug(lcModbus).noquote() << "disconnect:" << e.what();
    }
    if (_disconnecting == op)
        _disconnecting.reset();
    op->complete(true);
}

QCoro::Task<void> ModbusService::_disconnectSteps(bool faulted) {
    _pollTimer.stop();
    std::unique_ptr<SerialLink> old = std::move(_link);
    PortOwners::Claim claim = std::move(_portClaim);
    ++_linkGeneration;

    std::optional<LinkTransport> transport;
    if (_device)
        transport = _device->transport();
    _device.reset();
    _state = LinkState::disconnected;
    _faultTransport = faulted ? transport : std::nullopt;
    _lastFailure.reset();
    // The meter decoding state is found again at the next connection.
    _resetMeterDecoding();

    if (!faulted || !transport)
        _status = QStringLiteral("Disconnected");
    else if (*transport == LinkTransport::bleBridge)
        _status = QStringLiteral("Bluetooth bridge disconnected — check it is powered and in range");
    else
        _status = QStringLiteral("USB adapter disconnected — check the cable");
    _notify();

    // A write on the line when the link is closed on purpose (another slave chosen, new settings)
    // has most likely reached its device: its answer is let come, within the write's limit, so that
    // it is told as the device took it rather than as failed. The generation has moved on, so
    // nothing else is sent meanwhile, and its read-back finds no link.
    if (!faulted && old && _pending && !_pending->isComplete() && isWrite(_expectFunction)) {
        const auto onTheLine = _pending;
        co_await onTheLine->wait(_timings.writeReply);
    }

    const ModbusException gone(QStringLiteral("Disconnected"), ModbusFault::transport);
    if (_pending && !_pending->isComplete())
        _pending->fail(gone);
    _pending.reset();
    const QList<TxJob> waiting = std::exchange(_queue, {});
    for (const TxJob &job : waiting)
        job.reply->fail(gone);

    // Jobs that wake up after this bound find the generation changed and fail on their own.
    if (_draining && _drainRun) {
        const auto run = _drainRun;
        co_await run->wait(_timings.drainWait);
    }

    if (old) {
        old->stopListening();
        try {
            co_await old->close();
        } catch (const std::exception &e) {
            qCDebug(lcLink).noquote() << "close failed:" << e.what();
        }
    }
    // Only once the port is closed may a scan open it.
    claim.release();

    _rxBuffer.clear();
    _clearCaches();
    _dashboard.tempScale = 0.1;
    _coilOnValue = ModbusRtu::defaultCoilOnValue;
    _coilStates.clear();
    _dashboard.clearValues();
    _trend.clear();
    ++_trendRevision;
    _pollBusy = false;
    _missedPolls = 0;
    _modelDetected = false;
    _notify();
}

// --- The queue -------------------------------------------------------------------------------

QCoro::Task<ModbusResponse> ModbusService::_transact(QByteArray frame, int function, int retries,
                                                     std::optional<bool> urgent, std::optional<DeviceIdentity> target) {
    TxJob job;
    job.frame = std::move(frame);
    job.function = function;
    job.retries = retries;
    job.urgent = urgent.value_or(isWrite(function));
    job.target = std::move(target);
    co_return co_await _enqueue(std::move(job));
}

QCoro::Task<ModbusResponse> ModbusService::_enqueue(TxJob job) {
    job.reply = std::make_shared<ReplySlot<ModbusResponse>>();
    auto reply = job.reply;

    if (job.urgent) {
        // After every urgent job already waiting, ahead of the first ordinary one.
        qsizetype at = 0;
        while (at < _queue.size() && _queue.at(at).urgent)
            ++at;
        _queue.insert(at, std::move(job));
    } else if (!job.background) {
        // Ahead of the reads of other slaves.
        qsizetype at = _queue.size();
        while (at > 0 && _queue.at(at - 1).background)
            --at;
        _queue.insert(at, std::move(job));
    } else {
        _queue.append(std::move(job));
    }
    _startDrain();
    // The drain loop or a disconnect completes every job, so this wait always ends.
    co_await reply->wait(-1ms);
    co_return reply->take();
}

void ModbusService::_startDrain() {
    if (_draining)
        return;
    _draining = true;
    _drainRun = Completion::create();
    (void)_drainQueue();
}

QCoro::Task<void> ModbusService::_drainQueue() {
    const auto run = _drainRun;
    try {
        while (!_queue.isEmpty()) {
            TxJob job = _queue.takeFirst();
            auto reply = job.reply;
            try {
                co_await _runJob(std::move(job));
            } catch (...) {
                // Nothing may leave a caller waiting for ever.
                reply->fail(ModbusException(QStringLiteral("Timeout"), ModbusFault::timedOut));
                throw;
            }
        }
    } catch (const std::exception &e) {
        qCWarning(lcModbus).noquote() << QStringLiteral("modbus queue: ") + QString::fromUtf8(e.what());
    }
    _draining = false;
    run->settle();
    if (!_queue.isEmpty())
        _startDrain();
}

QCoro::Task<void> ModbusService::_runJob(TxJob job) {
    if (!_link) {
        ++_jobsWithoutLink;
        job.reply->fail(ModbusException(QStringLiteral("Not connected"), ModbusFault::transport));
        co_return;
    }
    const int generation = _linkGeneration;
    const auto limit = isWrite(job.function) ? _timings.writeReply : _timings.readReply;
    std::exception_ptr lastError;

    for (int attempt = 0; attempt <= job.retries; ++attempt) {
        if (generation != _linkGeneration || !_link) {
            job.reply->fail(ModbusException(QStringLiteral("Disconnected"), ModbusFault::transport));
            co_return;
        }
        // The last word on a write is said here, just before its frame leaves: the switch and
        // the device may have changed while it waited in the queue.
        if (const auto refusal = _writeFrameRefusal(job)) {
            job.reply->fail(ModbusException(*refusal, ModbusFault::transport));
            co_return;
        }
        _rxBuffer.clear();
        _expectSlave = quint8(job.frame.at(0));
        _expectFunction = job.function;
        auto slot = std::make_shared<ReplySlot<ModbusResponse>>();
        _pending = slot;

        std::exception_ptr failure;
        try {
            ++_wire.requests;
            _wire.sentBytes += quint64(job.frame.size());
            co_await _link->write(job.frame);
            if (co_await slot->wait(limit)) {
                if (slot->hasValue()) {
                    if (_pending == slot)
                        _pending.reset();
                    job.reply->completeNow(slot->value()); // the caller goes on without a pass of the loop
                    co_return;
                }
                failure = slot->error();
            }
        } catch (...) {
            failure = std::current_exception();
        }

        bool refused = false;
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const ModbusException &e) {
            refused = e.fault() == ModbusFault::refused;
        } catch (...) {
        }
        if (refused) {
            if (_pending == slot)
                _pending.reset();
            job.reply->fail(failure);
            co_return;
        }

        if (attempt < job.retries) {
            const bool completedBefore = slot->isComplete();
            if (!completedBefore && co_await slot->wait(_timings.grace) && slot->hasValue()) {
                if (_pending == slot)
                    _pending.reset();
                job.reply->completeNow(slot->value()); // the caller goes on without a pass of the loop
                co_return;
            }
            if (slot->isComplete()) {
                if (!failure)
                    failure = slot->error();
                co_await keldra::sleepFor(_timings.pause);
            }
        }
        if (_pending == slot)
            _pending.reset();
        lastError = failure;
    }

    // The link went while the job was tried (a failed write, say): that is what the caller hears.
    if (generation != _linkGeneration) {
        job.reply->fail(ModbusException(QStringLiteral("Disconnected"), ModbusFault::transport));
        co_return;
    }
    bool modbusError = false;
    try {
        if (lastError)
            std::rethrow_exception(lastError);
    } catch (const ModbusException &) {
        modbusError = true;
    } catch (...) {
    }
    if (modbusError)
        job.reply->fail(lastError);
    else
        job.reply->fail(ModbusException(QStringLiteral("Timeout"), ModbusFault::timedOut));
    // A reply that comes just after the last attempt's limit, or the rest of one that noise cut
    // short, carries no request number: sent at once, the next request would take it for its own
    // reply and show another register's value. The line settles for the grace time first; what
    // arrives meanwhile stays in the buffer that the next attempt empties.
    co_await keldra::sleepFor(_timings.grace);
}

void ModbusService::_onData(const QByteArray &chunk) {
    _wire.receivedBytes += quint64(chunk.size());
    _rxBuffer.append(chunk);
    if (!_pending || _pending->isComplete())
        return; // kept until the next request empties the buffer
    auto slot = _pending;
    try {
        if (auto response = ModbusRtu::tryParse(_rxBuffer, _expectSlave, _expectFunction)) {
            ++_wire.replies;
            // The drain loop goes on at once: the next frame leaves without a pass of the loop.
            // Nothing closes the link meanwhile: a disconnect waits for the drain loop to stop.
            slot->completeNow(std::move(*response));
        }
    } catch (const ModbusException &e) {
        if (e.fault() == ModbusFault::refused)
            ++_wire.replies; // an exception reply is a frame on the line too
        slot->fail(e);
    }
}

} // namespace keldra
