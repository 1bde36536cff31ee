/*
 * Gets an HTTP client out of a loadable module: loadModule is given the candidates, and the raw
 * pointer it yields is passed on as a unique_ptr, while a null one becomes an exception.
 */
#include "catalogue/http_fetch.h"

#include "base/modules.h"

#include <stdexcept>

namespace keldra {

QStringList httpModuleCandidates() {
    return moduleCandidates(QStringLiteral(KELDRA_HTTP_MODULE_NAME), QStringLiteral(KELDRA_HTTP_MODULE_FROM_BINDIR));
}

std::unique_ptr<HttpFetcher> makeHttpFetcher(const QStringList &candidates) {
    QStringList reasons;
    HttpFetcher *fetcher =
        loadModule<HttpFetcher>(candidates, httpModuleEntryName, QStringLiteral("HTTP module"), reasons);
    if (!fetcher)
        throw std::runtime_error((QStringLiteral("cannot download: ") + reasons.join(QStringLiteral("; "))).toStdString());
    return std::unique_ptr<HttpFetcher>(fetcher);
}

} // namespace keldra
