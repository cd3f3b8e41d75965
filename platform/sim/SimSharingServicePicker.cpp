/*
 * Records every request under the lock and reports it as shown; readers get a copy in the order
 * asked.
 */
#include "sim/SimSharingServicePicker.h"

namespace trelis {

bool SimSharingServicePicker::show(const SharingServicePicker::Request& request) {
    std::lock_guard guard(lock);
    shown.push_back(request);
    return true;
}

std::vector<SharingServicePicker::Request> SimSharingServicePicker::shownSheets() const {
    std::lock_guard guard(lock);
    return shown;
}

} // namespace trelis
