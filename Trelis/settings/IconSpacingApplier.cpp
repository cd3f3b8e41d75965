/*
 * Changes the system-wide spacing of menu-bar icons and keeps track of applications still running
 * with the old value. apply works in a fixed order: write the two preferences, record the running
 * applications, signal the agent, store the tab to reopen, save and relaunch. The record, a
 * dictionary from bundle to process number kept in the defaults, carries that knowledge across the
 * relaunch. staleApps later compares it with the running processes and drops the entries that no
 * longer match.
 */
#include "Trelis/settings/IconSpacingApplier.h"

#include "Trelis/AppState.h"
#include "Trelis/startup/AppLanguage.h"
#include "core/model/IconSpacing.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/TrelisBundle.h"
#include "platform/PreferenceDomains.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace trelis::IconSpacingApplier {

namespace {

std::string lower(std::string text) {
    // tolower is undefined for negative values other than EOF, so each byte is taken as unsigned
    // char.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::int64_t currentSpacing(PreferenceDomains& preferences) {
    auto stored = preferences.copyValue(globalDomain, std::string(IconSpacing::spacingKey));
    if (!stored) return IconSpacing::systemDefault;
    // An integer is rounded to a preset; a stored value of another type counts as none.
    if (auto* number = stored->get<std::int64_t>()) return IconSpacing::nearestPreset(*number);
    return IconSpacing::systemDefault;
}

std::string presetName(std::int64_t spacing) {
    // Values are matched exactly and not rounded, so pass a preset such as currentSpacing returns.
    if (spacing < 2) return "Tightest";
    switch (spacing) {
    case 4: return "Tighter";
    case 8: return "Tight";
    case 12: return "Snug";
    case 16: return "Default";
    case 20: return "Roomy";
    case 24: return "Wide";
    default: return "Widest";
    }
}

bool apply(std::int64_t spacing, AppState& hub) {
    RunLoop::assertMainThread();
    const auto& env = hub.environment();
    auto* preferences = env.desktop.preferences;
    if (!preferences) return false;
    // No pair means that both keys are deleted instead of written.
    const auto pair = IconSpacing::applied(spacing);
    preferences->setValue(globalDomain, std::string(IconSpacing::spacingKey),
                          pair ? std::optional<DefaultsValue>(pair->first) : std::nullopt);
    preferences->setValue(globalDomain, std::string(IconSpacing::paddingKey),
                          pair ? std::optional<DefaultsValue>(pair->second) : std::nullopt);
    // A failed write ends the run here, before anything is recorded or signalled and before the
    // relaunch.
    if (!preferences->synchronize(globalDomain)) {
        hub.log("spacing: preferences write failed");
        return false;
    }
    if (pair)
        hub.log("spacing: applied " + std::to_string(spacing) + " — spacing=" + std::to_string(pair->first) +
                " padding=" + std::to_string(pair->second));
    else
        hub.log("spacing: applied " + std::to_string(spacing) + " — keys deleted");
    // Has to come before the relaunch, because it reads the bar snapshot held by this process.
    recordStaleApps(hub);
    // The system's menu-bar agent reads the spacing only when it starts; the system starts it
    // again after the signal.
    if (env.desktop.workspace)
        for (const auto& app : env.desktop.workspace->runningApplications())
            if (app.bundleIdentifier == agentBundle && !env.desktop.workspace->sendTerminateSignal(app.processIdentifier))
                hub.log("spacing: menu-bar agent pid " + std::to_string(app.processIdentifier) + " could not be signalled");
    env.defaults->set(reopenSettingsAfterRelaunchKey, std::string(toRaw(SettingsTab::behavior)));
    // The relaunch ends this process: edits still waiting for the deferred save go to disk first.
    hub.saveSettings();
    relaunchApp();
    return true;
}

void recordStaleApps(AppState& hub) {
    const auto& snapshot = hub.snapshot.get();
    // Without a snapshot the earlier record stays as it was.
    if (!snapshot) return;
    const auto& env = hub.environment();
    std::vector<ItemID> identities;
    for (const auto& item : snapshot->items) identities.push_back(item.id);
    identities.insert(identities.end(), snapshot->concealed.begin(), snapshot->concealed.end());
    std::set<std::string> seen;
    const auto own = TrelisBundle::allOwnBundleIDs();
    DefaultsValue::Dictionary record;
    for (const auto& identity : identities) {
        auto bundle = identity.bundleID();
        // insert reports false for a bundle already seen, so an application with three icons is
        // looked up once.
        if (!bundle || !seen.insert(*bundle).second) continue;
        if (own.contains(*bundle) || MenuBarPolicy::isSystemAgentHost(*bundle, hub.learnedSystemHosts)) continue;
        if (!env.desktop.workspace) continue;
        for (const auto& app : env.desktop.workspace->runningApplications())
            if (app.bundleIdentifier == *bundle) {
                // If several processes share a bundle, only the first one found is recorded.
                record[*bundle] = DefaultsValue(std::int64_t{app.processIdentifier});
                break;
            }
    }
    env.defaults->set(staleAppsKey, DefaultsValue(std::move(record)));
}

std::vector<std::string> staleApps(AppState& hub) {
    const auto& env = hub.environment();
    auto stored = env.defaults->object(staleAppsKey);
    if (!stored) return {};
    auto* record = stored->get<DefaultsValue::Dictionary>();
    if (!record) return {};
    // A single entry that is not an integer rejects the whole record and leaves it stored. The
    // next loop relies on this when it dereferences the number untested.
    for (const auto& [bundle, pid] : *record)
        if (!pid.get<std::int64_t>()) return {};
    std::vector<std::string> names;
    DefaultsValue::Dictionary kept;
    for (const auto& [bundle, value] : *record) {
        const auto pid = *value.get<std::int64_t>();
        // The range is checked first so that the cast to 32 bits keeps the number intact.
        if (pid < 0 || pid > INT32_MAX || !env.desktop.workspace) continue;
        auto app = env.desktop.workspace->runningApplication(static_cast<std::int32_t>(pid));
        // Process numbers are reused, so the bundle must match too. An application recorded as 512
        // and restarted as 730 is dropped, because 512 is then free or normally belongs to another
        // program.
        if (!app || !app->bundleIdentifier || *app->bundleIdentifier != bundle) continue;
        kept[bundle] = value;
        names.push_back(appName(*app, *env.desktop.workspace).value_or(bundle));
    }
    // When all entries of a non-empty record survive, nothing is written.
    if (kept.empty())
        env.defaults->remove(staleAppsKey);
    else if (kept.size() < record->size())
        env.defaults->set(staleAppsKey, DefaultsValue(std::move(kept)));
    std::ranges::sort(names, [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    return names;
}

std::optional<std::string> appName(const RunningApplication& app, const Workspace& workspace) {
    if (app.bundlePath) {
        std::vector<std::string> parts;
        for (const auto& part : std::filesystem::path(*app.bundlePath)) parts.push_back(part.string());
        std::erase(parts, "/");
        const auto n = parts.size();
        // For "/Applications/Foo.app/Contents/Library/LoginItems/Helper.app" six parts remain
        // without the root, and the tests match "LoginItems", "Library", "Contents" and "Foo.app"
        // from the end. Four parent steps then lead from Helper.app to Foo.app, whose name is
        // used. Requiring five parts keeps the index n - 5 valid.
        if (n >= 5 && parts[n - 2] == "LoginItems" && parts[n - 3] == "Library" && parts[n - 4] == "Contents" &&
            parts[n - 5].ends_with(".app")) {
            auto outer = std::filesystem::path(*app.bundlePath).parent_path().parent_path().parent_path().parent_path();
            return workspace.displayName(outer.string());
        }
    }
    return app.localizedName;
}

} // namespace trelis::IconSpacingApplier
