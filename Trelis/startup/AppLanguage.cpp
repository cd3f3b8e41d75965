/*
 * Converts between language cases and their raw codes through one table, and keeps the choice as a
 * one-element list in the user defaults. A choice passes from `apply` into the defaults, and
 * `current` reads it back from there. `confirmRelaunch` stores nothing about the language itself,
 * so `apply` has to run before it. The functions that touch defaults, alerts or processes assert
 * the main thread; the table lookups do not.
 */
#include "Trelis/startup/AppLanguage.h"

#include "TrelisEngine/TrelisLog.h"
#include "platform/ApplicationLauncher.h"
#include "platform/ApplicationRequests.h"
#include "platform/MainBundle.h"
#include "platform/ModalAlert.h"
#include "platform/ProcessTable.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <array>
#include <utility>

namespace trelis {

namespace {

// The list of cases and both raw-value lookups read this table, so a new language needs an entry
// here as well as in the enumeration, and a larger array size.
constexpr std::array<std::pair<AppLanguage, std::string_view>, 11> rawValues{{
    {AppLanguage::system, ""},
    {AppLanguage::en, "en"},
    {AppLanguage::de, "de"},
    {AppLanguage::fr, "fr"},
    {AppLanguage::es, "es"},
    {AppLanguage::it, "it"},
    {AppLanguage::ptBR, "pt-BR"},
    {AppLanguage::ja, "ja"},
    {AppLanguage::zhHans, "zh-Hans"},
    {AppLanguage::ko, "ko"},
    {AppLanguage::ru, "ru"},
}};

constexpr const char* languagesKey = "AppleLanguages";

} // namespace

const std::vector<AppLanguage>& AppLanguage::allCases() {
    // Built on the first call and kept, so the returned reference stays valid. The order is that
    // of the table, which has to match the enumeration.
    static const std::vector<AppLanguage> cases = [] {
        std::vector<AppLanguage> all;
        for (const auto& [language, raw] : rawValues) all.push_back(language);
        return all;
    }();
    return cases;
}

std::string_view toRaw(AppLanguage language) {
    for (const auto& [candidate, raw] : rawValues) {
        if (candidate == language) return raw;
    }
    return "";
}

template <> std::optional<AppLanguage> fromRaw<AppLanguage>(std::string_view raw) {
    for (const auto& [language, candidate] : rawValues) {
        if (candidate == raw) return language;
    }
    return std::nullopt;
}

AppLanguage AppLanguage::current() {
    RunLoop::assertMainThread();
    auto bundleID = MainBundle::bundleIdentifier();
    if (!bundleID) return AppLanguage::system;
    // Only the application's own domain: a system-wide list must not read as a choice.
    auto languages = UserDefaults::domain(*bundleID)->stringArray(languagesKey);
    // Only the first entry counts. A list of "pt-BR", "en" gives `ptBR`; one starting with "de-DE"
    // matches no raw value exactly and reads as `system`.
    if (!languages || languages->empty()) return AppLanguage::system;
    return fromRaw<AppLanguage>(languages->front()).value_or(AppLanguage::system);
}

void AppLanguage::apply(AppLanguage language) {
    RunLoop::assertMainThread();
    auto defaults = UserDefaults::standard();
    // Removing the key, rather than storing a value for `system`, lets the lookup fall through to
    // the system-wide list again.
    if (language == system) {
        defaults->remove(languagesKey);
        return;
    }
    DefaultsValue::Array languages;
    languages.emplace_back(std::string(toRaw(language)));
    defaults->set(languagesKey, std::move(languages));
}

void AppLanguage::confirmRelaunch() {
    RunLoop::assertMainThread();
    const AlertContent alert{
        "Relaunch Ambrel to change its language?",
        "The new language applies the next time Ambrel opens. Your menu bar layout is kept.",
        {"Relaunch Now", "Later"},
    };
    // 0 is the index of the first button, "Relaunch Now"; any other result leaves without storing
    // the tab.
    if (ModalAlert::run(alert) != 0) return;
    UserDefaults::standard()->set(reopenSettingsAfterRelaunchKey, std::string("General"));
    relaunchApp();
}

bool relaunchApp() {
    RunLoop::assertMainThread();
    auto bundle = MainBundle::path();
    if (!bundle) {
        TrelisLog::log("relaunch: not running from a bundle, staying open");
        return false;
    }
    // The new copy is given this process's id so that it can wait for it to end. It is started
    // before the quit is requested, so a failed start can still return with this copy running.
    auto started = ApplicationLauncher::openNewInstance(*bundle, ProcessTable::currentProcessID());
    if (!started) {
        TrelisLog::log("relaunch: could not start " + bundle->string() + " — " + started.error() + ", staying open");
        return false;
    }
    TrelisLog::log("relaunch: started pid " + std::to_string(*started) + ", waiting for this one to quit");
    ApplicationRequests::terminate();
    return true;
}

} // namespace trelis
