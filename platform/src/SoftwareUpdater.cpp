/*
 * Passes the feed URL, public key and delegate to the platform backend and returns its updater, or
 * null when there is no backend.
 */
#include "platform/SoftwareUpdater.h"

#include "platform/SystemService.h"

namespace trelis {

std::unique_ptr<SoftwareUpdater> SoftwareUpdater::start(std::string feedURL, std::string publicKey,
                                                        SoftwareUpdaterDelegate* delegate) {
    auto* backend = SystemService<Backend>::backend();
    if (!backend) return nullptr;
    return backend->start(std::move(feedURL), std::move(publicKey), delegate);
}

} // namespace trelis
