// The HTTP module (keldra-http.so): GETs on Qt Network for the controller-pack sync, loaded when
// a sync starts. Every wait is bounded by the caller's limits.
#include "base/completion.h"
#include "build_identity.h"
#include "catalogue/http_fetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace keldra {

namespace {

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

class QtHttpFetcher final : public HttpFetcher {
public:
    QCoro::Task<HttpAnswer> get(QString url, HttpLimits limits) override;

private:
    QNetworkAccessManager _client;
};

QCoro::Task<HttpAnswer> QtHttpFetcher::get(QString url, HttpLimits limits) {
    QNetworkRequest request{QUrl(url)};
    // Any status other than 200 is the caller's to report, redirects included.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(_client.get(request));
    QNetworkReply *const rawReply = reply.get();
    // Watched from the start, so that an early finish is not missed.
    SignalWatch finishing(rawReply, &QNetworkReply::finished);

    // Aborts are queued: the reply's finished signal resumes this coroutine, which must not
    // happen inside a signal of the timer or of the reply that the coroutine then destroys.
    const auto abortLater = [rawReply] {
        QMetaObject::invokeMethod(rawReply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    bool stalled = false;
    bool tooLarge = false;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(limits.idle);
    QObject::connect(&idle, &QTimer::timeout, &idle, [&stalled, abortLater] {
        stalled = true;
        abortLater();
    });
    const auto progress = [&idle] { idle.start(); };
    QObject::connect(rawReply, &QNetworkReply::metaDataChanged, &idle, progress);
    const qint64 maxBytes = limits.maxBytes;
    QObject::connect(rawReply, &QNetworkReply::downloadProgress, &idle,
                     [&idle, &tooLarge, abortLater, maxBytes](qint64 received, qint64 total) {
                         idle.start();
                         if (!tooLarge && (received > maxBytes || total > maxBytes)) {
                             tooLarge = true;
                             abortLater();
                         }
                     });
    idle.start();

    const bool finished = rawReply->isFinished() || co_await finishing.wait(limits.whole);
    idle.stop();
    HttpAnswer answer;
    if (!finished) {
        rawReply->abort();
        answer.outcome = HttpAnswer::Outcome::NoCompleteResponse;
        co_return answer;
    }
    const QNetworkReply::NetworkError error = rawReply->error();
    if (tooLarge)
        answer.outcome = HttpAnswer::Outcome::TooLarge;
    else if (stalled && error == QNetworkReply::OperationCanceledError)
        answer.outcome = HttpAnswer::Outcome::Stalled;
    if (answer.outcome != HttpAnswer::Outcome::Finished)
        co_return answer;
    const QVariant status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.status = status.isValid() ? status.toInt() : 0;
    if (error != QNetworkReply::NoError) {
        answer.error = rawReply->errorString();
        if (answer.error.isEmpty()) // an error must never read as an empty success
            answer.error = QStringLiteral("the request failed");
    } else {
        answer.body = rawReply->readAll();
    }
    co_return answer;
}

} // namespace

} // namespace keldra

// The build this module belongs to: the program calls nothing of a module that answers another.
extern "C" __attribute__((visibility("default"))) const char keldra_module_build[] = KELDRA_BUILD_ID;

extern "C" __attribute__((visibility("default"))) keldra::HttpFetcher *keldra_http_fetcher() {
    return new keldra::QtHttpFetcher;
}
