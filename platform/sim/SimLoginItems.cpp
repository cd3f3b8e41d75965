/*
 * Keeps the login item as an entry in a user defaults domain, with the bundle's identifier as key
 * and its path as value. status() reads that entry, so the answer comes from the stored defaults
 * and not from this object. The lock guards only the scripted failure and the counter.
 */
#include "sim/SimLoginItems.h"

#include "platform/MainBundle.h"
#include "platform/UserDefaults.h"

namespace trelis {

namespace {

constexpr const char* domainName = "LoginItems";

std::string ownKey() { return MainBundle::bundleIdentifier().value_or("app.vesk9.Trelis"); }

} // namespace

std::expected<void, std::string> SimLoginItems::registerMainApp() {
    {
        std::lock_guard guard(lock);
        // A scripted failure returns before anything is stored, so status() stays as it was.
        if (failure) return std::unexpected(*failure);
    }
    auto bundle = MainBundle::path();
    if (!bundle) return std::unexpected(std::string("The application is not in a bundle."));
    if (!UserDefaults::domain(domainName)->set(ownKey(), bundle->string())) {
        return std::unexpected(std::string("The login items could not be saved."));
    }
    std::lock_guard guard(lock);
    // Counts successful calls, repeated ones too; unregistering does not lower it.
    ++registrations;
    return {};
}

std::expected<void, std::string> SimLoginItems::unregisterMainApp() {
    auto domain = UserDefaults::domain(domainName);
    if (!domain->object(ownKey())) return std::unexpected(std::string("The operation couldn't be completed."));
    domain->remove(ownKey());
    return {};
}

LoginItem::Status SimLoginItems::status() {
    return UserDefaults::domain(domainName)->string(ownKey()) ? LoginItem::Status::enabled
                                                              : LoginItem::Status::notRegistered;
}

// Passing none lets registration go through again.
void SimLoginItems::failRegistration(std::optional<std::string> description) {
    std::lock_guard guard(lock);
    failure = std::move(description);
}

int SimLoginItems::registrationCount() const {
    std::lock_guard guard(lock);
    return registrations;
}

} // namespace trelis
