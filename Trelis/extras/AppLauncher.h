#pragma once

// What launcher extras and the lists that offer applications ask of the system: where an
// application is (a running copy before the installed one), its icon at a size (cached by bundle
// identifier and size until the extras next reconcile), the symbols offered for a launcher's icon,
// and the running applications worth offering as launchers. The panel, the layout editor and the
// settings call these with a launcher spec made on the spot. Main thread only.

#include "core/logs/LiveActivities.h"
#include "core/model/ExtraItemSpec.h"
#include "platform/DesktopServices.h"
#include "platform/Images.h"
#include "platform/Menu.h"
#include "platform/StatusBar.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis::AppLauncher {

struct PickableApp {
    std::string bundleID;
    std::string name;
    Image icon;  // 16 × 16 pt
    bool operator==(const PickableApp&) const = default;
};

// The bundle path of the first running copy, else the workspace's application for the bundle.
std::optional<std::string> appURL(const ExtraItemSpec& launcher, const DesktopServices& desktop);
// The application's icon at `size` points, never a template.
std::optional<Image> appIcon(const ExtraItemSpec& launcher, double size, const DesktopServices& desktop);
// The icon of the application a Live Activity belongs to (its requester, else its host) at `size`
// points; none unless that application stands on its own, so a helper inside another bundle or a
// system component shows the extra's symbol instead.
std::optional<Image> activityIcon(const LiveActivity& activity, double size, const DesktopServices& desktop);
// An application's icon as the picture a status item's button carries, named "icon:<path>": in
// its own colours (never a template), its size scaled down proportionally to fit a square of `side`
// points, at two pixels a point. Without the icon's pixels the picture has its name only, which no
// symbol has, so the bar draws its stand-in. Kept per icon and size until the extras next reconcile.
StatusImage iconPicture(const Image& icon, double side, const DesktopServices& desktop);
// Reconciling the extras forgets the icons, so a moved or changed application is read again.
void clearIconCache();
// The icon cache's keys ("<bundle>@18.0"), for tests.
std::vector<std::string> cachedIconKeys();
// The symbols offered for a launcher's icon, those the system lacks left out.
const std::vector<std::string>& launcherSymbolChoices(const DesktopServices& desktop);
// An ".app" outside "/System/Library/" and not inside another application's bundle.
bool isStandaloneApp(const std::string& path);
// The running applications worth offering as launchers, by name.
std::vector<PickableApp> runningPickableApps(const std::set<std::string>& menuBarBundleIDs,
                                             const DesktopServices& desktop);
// The open panel in "/Applications": the application the user picks, none when the panel is
// cancelled or the pick is no bundle with an identifier. Main thread.
std::optional<PickableApp> pickApp(const DesktopServices& desktop);
// The menu the layout editor pops up when the user adds a launcher: the running applications worth
// offering that `excluded` does not name, then "Choose an app…" (the open panel). The choice is
// handed to `chosen` after the menu closed; each entry's closure lives as long as the entry.
Menu appChooserMenu(const std::set<std::string>& menuBarBundleIDs, const std::set<std::string>& excluded,
                    std::function<void(const PickableApp&)> chosen, const DesktopServices& desktop);

} // namespace trelis::AppLauncher
