/*
 * Finds the notices object among the service's direct children, or makes it on first use.
 */
#include "config/config_notices.h"

namespace keldra {

ConfigNotices &ConfigNotices::of(ModbusService &service) {
    if (auto *found = service.findChild<ConfigNotices *>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new ConfigNotices(service);
}

} // namespace keldra
