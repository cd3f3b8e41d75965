/*
 * Renames an old-named bundle in place and hands over to a new instance, in two phases joined by a
 * flag in the user defaults. `relocateIfNeeded` sets the flag around the rename, and
 * `reregisterLoginItemIfNeeded` consumes it in whichever process gets that far, the moved copy or
 * this one. A false result from the first phase means that the caller goes on launching normally.
 */
#include "Trelis/startup/BundleRelocation.h"

#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "TrelisEngine/TrelisLog.h"
#include "core/model/SettingsStoreKept.h"
#include "platform/ApplicationLauncher.h"
#include "platform/ApplicationRequests.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "platform/ProcessTable.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <system_error>

namespace trelis::BundleRelocation {

const std::set<std::string>& oldBundleNames() {
    static const std::set<std::string> names{"Quarn.app", "Trelis.app", "Orvak.app"};
    return names;
}

Environment Environment::standard() {
    Environment environment;
    environment.bundlePath = [] { return MainBundle::path(); };
    environment.openNewInstance = [](const std::filesystem::path& bundle) {
        return ApplicationLauncher::openNewInstance(bundle, ProcessTable::currentProcessID());
    };
    environment.terminate = [] { ApplicationRequests::terminate(); };
    return environment;
}

bool relocateIfNeeded() { return relocateIfNeeded(Environment::standard()); }

bool relocateIfNeeded(const Environment& environment) {
    auto location = environment.bundlePath();
    // "/Applications/Trelis.app/" has no filename, so its parent path "/Applications/Trelis.app"
    // is used; the name is then "Trelis.app" and the target "/Applications/Ambrel.app".
    if (!location) return false;
    // A trailing separator would leave the last component empty.
    auto normalized = location->lexically_normal();
    if (!normalized.has_filename()) normalized = normalized.parent_path();
    const std::string name = normalized.filename().string();
    if (!oldBundleNames().contains(name)) return false;

    const auto target = normalized.parent_path() / newBundleName;
    std::error_code error;
    // `symlink_status` does not follow links, so even a dangling link at the target counts as
    // taken. Whatever is there is left alone and this copy runs on under its old name.
    if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) return false;

    auto defaults = UserDefaults::standard();
    // Set before the rename so that a moved bundle never lacks the flag, even if the process ends
    // right after the move; a failed rename takes it back.
    defaults->set(reregisterKey, true);
    std::filesystem::rename(normalized, target, error);
    if (error) {
        defaults->remove(reregisterKey);
        return false;
    }

    TrelisLog::log("relocate: " + name + " renamed to " + newBundleName + ", relaunching from " + target.string());
    auto opened = environment.openNewInstance(target);
    if (!opened) {
        // Quitting now would leave the user with no running copy at all: run on from the new
        // place instead, and let this launch register the login item again itself.
        TrelisLog::log("relocate: could not open " + target.string() + " — " + opened.error() + ", running on");
        return false;
    }
    // Posted rather than called, because the delegate runs this from its constructor, before it
    // has installed the terminate handler.
    RunLoop::main().post([terminate = environment.terminate] {
        RunLoop::assertMainThread();
        terminate();
    });
    return true;
}

void reregisterLoginItemIfNeeded() {
    auto defaults = UserDefaults::standard();
    // A missing flag and a false one both mean that no move is pending.
    if (defaults->boolValue(reregisterKey) != true) return;
    // Cleared before the attempt, so a failed registration is logged but not tried again at the
    // next launch.
    defaults->remove(reregisterKey);

    const DefaultsSettingsStorage storage(defaults);
    if (!SettingsStore::load(storage).settings.launchAtLogin) return;

    (void)LoginItem::unregisterMainApp();
    // The path is used for the log lines only; an unknown one becomes empty text and does not stop
    // the registration.
    const std::string path = MainBundle::path().value_or(std::filesystem::path()).string();
    if (auto registered = LoginItem::registerMainApp()) {
        TrelisLog::log("relocate: login item registered again at " + path);
    } else {
        TrelisLog::log("relocate: login item not registered again at " + path + " — " + registered.error());
    }
}

} // namespace trelis::BundleRelocation
