#include "platform/LoginItem.h"

#include "platform/MainBundle.h"
#include "platform/UserDefaults.h"

#include <atomic>
#include <mutex>

namespace trelis::LoginItem {

namespace {

constexpr const char* domainName = "LoginItems";

std::mutex lock;
std::optional<std::string> failure;
std::atomic<int> registrations{0};

std::string ownKey() { return MainBundle::bundleIdentifier().value_or("app.vesk9.Trelis"); }

} // namespace

std::expected<void, std::string> registerMainApp() {
    {
        std::lock_guard guard(lock);
        if (failure) return std::unexpected(*failure);
    }
    auto bundle = MainBundle::path();
    if (!bundle) return std::unexpected(std::string("The application is not in a bundle."));
    if (!UserDefaults::domain(domainName)->set(ownKey(), bundle->string())) {
        return std::unexpected(std::string("The login items could not be saved."));
    }
    ++registrations;
    return {};
}

std::expected<void, std::string> unregisterMainApp() {
    auto domain = UserDefaults::domain(domainName);
    if (!domain->object(ownKey())) return std::unexpected(std::string("The operation couldn't be completed."));
    domain->remove(ownKey());
    return {};
}

Status status() {
    return UserDefaults::domain(domainName)->string(ownKey()) ? Status::enabled : Status::notRegistered;
}

namespace testing {

void failRegistration(std::optional<std::string> description) {
    std::lock_guard guard(lock);
    failure = std::move(description);
}

int registrationCount() { return registrations.load(); }

void reset() {
    std::lock_guard guard(lock);
    failure.reset();
    registrations = 0;
}

} // namespace testing

} // namespace trelis::LoginItem
