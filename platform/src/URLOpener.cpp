/*
 * Passes a URL to the installed Backend; without one, open returns false.
 */
#include "platform/URLOpener.h"

#include "platform/SystemService.h"

namespace trelis::URLOpener {

bool open(const std::string& url) {
    auto* backend = SystemService<Backend>::backend();
    return backend && backend->open(url);
}

} // namespace trelis::URLOpener
