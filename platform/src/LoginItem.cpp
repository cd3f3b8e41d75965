/*
 * Passes login item requests to the system service backend, looked up anew on each call; without
 * one, the two changes return an error text.
 */
#include "platform/LoginItem.h"

#include "platform/SystemService.h"

namespace trelis::LoginItem {

namespace {
const std::string unavailable = "Login items are not available on this system.";
} // namespace

std::expected<void, std::string> registerMainApp() {
    auto* backend = SystemService<Backend>::backend();
    if (!backend) return std::unexpected(unavailable);
    return backend->registerMainApp();
}

std::expected<void, std::string> unregisterMainApp() {
    auto* backend = SystemService<Backend>::backend();
    if (!backend) return std::unexpected(unavailable);
    return backend->unregisterMainApp();
}

Status status() {
    auto* backend = SystemService<Backend>::backend();
    // A missing backend reads as not registered, so the status alone does not tell the two apart.
    return backend ? backend->status() : Status::notRegistered;
}

} // namespace trelis::LoginItem
