#include "base/background.h"

namespace keldra {

QThreadPool &backgroundPool() {
    // A child of the application: destroyed with it, after waiting for the job it runs.
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool(QCoreApplication::instance());
        created->setMaxThreadCount(1);
        created->setExpiryTimeout(-1);
        return created;
    }();
    return *pool;
}

} // namespace keldra
