/*
 * Hands a share request to the platform backend; without a backend or any items it returns false.
 */
#include "platform/SharingServicePicker.h"

#include "platform/SystemService.h"

namespace trelis::SharingServicePicker {

bool show(const Request& request) {
    auto* backend = SystemService<Backend>::backend();
    return backend && !request.items.empty() && backend->show(request);
}

} // namespace trelis::SharingServicePicker
