/*
 * Lists the other local accounts and asks the login framework to switch to one, show the login
 * window or lock the screen. The three actions go through one helper that opens the framework,
 * looks the function up by name and narrows its answer to a status, where zero counts as success.
 * The account list needs only the directory service, so it works without the framework.
 */
#include "Trelis/extras/UserSwitching.h"

#include "core/search/CaseInsensitiveOrder.h"
#include "platform/DynamicRuntime.h"
#include "platform/UserDirectory.h"

#include <algorithm>
#include <charconv>

namespace trelis {

namespace {

constexpr const char* loginFramework = "/System/Library/PrivateFrameworks/login.framework/login";

// Accepts only text that is a decimal number from end to end and fits 32 bits: "501" gives 501,
// while "", "501x", "-2" and "4294967296" give none.
std::optional<std::uint32_t> decimalID(const std::string& text) {
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// The first value of an attribute when it is text.
std::optional<std::string> firstText(const DirectoryRecord& record, const char* attribute) {
    auto found = record.attributes.find(attribute);
    if (found == record.attributes.end() || !found->second || found->second->empty()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&found->second->front())) return *text;
    return std::nullopt;
}

} // namespace

UserSwitching::UserSwitching(DesktopServices desktop, LogSink log) : desktop(desktop), log(std::move(log)) {}

std::vector<UserSwitching::Account> UserSwitching::accounts() const {
    if (!desktop.userDirectory) return {};
    auto records = desktop.userDirectory->localUserRecords();
    if (!records) return {};
    // One entry that is not a record discards the whole answer, rather than offering a partial
    // list.
    if (std::ranges::any_of(*records, [](const DirectoryRecord& record) { return !record.isRecord; })) return {};
    const std::uint32_t self = desktop.userDirectory->realUserID();
    std::vector<Account> found;
    for (const auto& record : *records) {
        // Names with a leading underscore are taken as system accounts, whatever their id.
        if (!record.recordName || record.recordName->starts_with("_")) continue;
        auto idText = firstText(record, DirectoryAttribute::uniqueID);
        auto uid = idText ? decimalID(*idText) : std::nullopt;
        if (!uid || *uid < 500 || *uid == self) continue;
        found.push_back({*record.recordName, firstText(record, DirectoryAttribute::fullName).value_or(*record.recordName), *uid});
    }
    const CaseInsensitiveOrder order;
    // The sort is stable, so accounts with equal full names keep the directory's order.
    std::ranges::stable_sort(found, [&](const Account& a, const Account& b) { return order(a.fullName, b.fullName); });
    return found;
}

bool UserSwitching::openFramework() {
    // The outcome is remembered either way: after a failed open, later calls return false without
    // trying again.
    if (!opened) opened = desktop.dynamicRuntime && desktop.dynamicRuntime->openLibrary(loginFramework);
    return *opened;
}

// None means that nothing was called; -1 also stands for a function that ran but gave no integer.
// An answer of 4294967295 becomes -1 through the narrowing.
std::optional<std::int64_t> UserSwitching::call(const char* function, std::optional<std::string> argument) {
    if (!openFramework()) return std::nullopt;
    auto found = desktop.dynamicRuntime->lookUpFunction(function);
    if (!found || !*found) return std::nullopt;
    std::vector<DynamicValue> arguments;
    if (argument) arguments.push_back(DynamicValue{*argument});
    const auto result = (*found)(std::move(arguments));
    const auto* number = result.integer();
    // The functions answer a 32-bit status.
    return number ? static_cast<std::int32_t>(*number) : -1;
}

// The login window is the fallback both for a non-zero status and for a missing switch function.
// Without the framework neither can be reached, so it returns at once.
void UserSwitching::switchTo(const std::string& name) {
    if (!openFramework()) return;
    if (auto result = call("SACSwitchToUser", name)) {
        log("users: switch to " + name + " → " + std::to_string(*result));
        if (*result == 0) return;
    }
    if (auto result = call("SACSwitchToLoginWindow")) log("users: login window → " + std::to_string(*result));
}

bool UserSwitching::showLoginWindow() {
    auto result = call("SACSwitchToLoginWindow");
    if (!result) return false;
    log("users: login window → " + std::to_string(*result));
    return *result == 0;
}

bool UserSwitching::lockScreen() {
    auto result = call("SACLockScreenImmediate");
    if (!result) return false;
    log("users: lock screen → " + std::to_string(*result));
    return *result == 0;
}

} // namespace trelis
