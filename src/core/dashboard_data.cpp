/*
 * Resets the live state to defaults, carrying model and temperature scale across.
 */
#include "dashboard_data.h"

namespace keldra {

void DashboardData::clearValues() {
    DashboardData fresh;
    fresh.model = model;
    fresh.tempScale = tempScale;
    *this = std::move(fresh);
}

} // namespace keldra
