#pragma once
// Fetching a file over HTTP for the controller-pack sync. The client (Qt Network and what it pulls
// in) is a module loaded when a sync starts, so the program's start never loads it.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace keldra {

// What one GET came to; the caller words the errors.
struct HttpAnswer {
    enum class Outcome {
        Finished,           // see status, error and body
        NoCompleteResponse, // the whole-request limit passed
        Stalled,            // nothing arrived for the idle limit
        TooLarge,           // more than the byte limit announced or received
    };
    Outcome outcome = Outcome::Finished;
    int status = 0;          // the HTTP status, 0 when none arrived
    QString error;           // the client's reason when the request failed, empty when not
    QByteArray body;
};

struct HttpLimits {
    std::chrono::milliseconds idle;  // the longest wait for any progress
    std::chrono::milliseconds whole; // the longest wait for the complete answer
    qint64 maxBytes = 0;
};

// One client, for the GETs of one sync. Redirects are not followed: they are answers too.
class HttpFetcher {
public:
    virtual ~HttpFetcher() = default;
    virtual QCoro::Task<HttpAnswer> get(QString url, HttpLimits limits) = 0;
};

// The module's entry, `HttpFetcher *keldra_http_fetcher()`: a new client, owned by the caller.
// Called only once the module has answered this build's identity (base/modules).
inline constexpr char httpModuleEntryName[] = "keldra_http_fetcher";

// Where the HTTP module is looked for, in order.
QStringList httpModuleCandidates();

// A client from the module; throws std::runtime_error naming why it cannot be loaded.
std::unique_ptr<HttpFetcher> makeHttpFetcher(const QStringList &candidates = httpModuleCandidates());

} // namespace keldra
