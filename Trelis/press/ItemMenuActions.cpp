/*
 * Supplies what an item's menu needs: the application behind the item, the sections it may move
 * to, the wording of the rows and the quit action. Each function works from the item, the desktop
 * or the shared state passed in and keeps nothing between calls.
 */
#include "Trelis/press/ItemMenuActions.h"

#include "Trelis/AppState.h"
#include "Trelis/press/ItemNaming.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Roster.h"
#include "core/model/SystemItem.h"
#include "core/model/TrelisBundle.h"
#include "platform/RunLoop.h"
#include "platform/Workspace.h"

namespace trelis::ItemMenuActions {

std::optional<ItemApp> ItemApp::make(const DesktopServices& desktop, const ObservedItem& item) {
    auto bundleID = item.id.bundleID();
    // Items without a bundle identifier, the system's and this application's own give none, so
    // callers must expect an item with no application to open or quit.
    if (!bundleID || bundleID->starts_with("com.apple.") || TrelisBundle::allOwnBundleIDs().contains(*bundleID))
        return std::nullopt;
    ItemApp app;
    app.bundleID = *bundleID;
    auto dot = bundleID->rfind('.');
    // The last resort is the identifier's final part: "com.example.Notes" gives "Notes", and one
    // without a dot is used whole.
    app.name = ItemNaming::ownerAppName(desktop, item.appName, *bundleID)
                   .value_or(dot == std::string::npos ? *bundleID : bundleID->substr(dot + 1));
    app.openBundleID = app.bundleID;
    app.openName = app.name;
    bool hasOwnName = ItemNaming::usableName(item.appName) || ItemNaming::appName(desktop, *bundleID);
    // Only an item whose own bundle has no name of its own is opened through its main application.
    // `bundleID` and `name` stay those of the item's owner, so the two pairs may differ.
    if (!hasOwnName)
        if (auto shipping = ItemNaming::mainApp(desktop, *bundleID); shipping && shipping->bundleID) {
            app.openBundleID = *shipping->bundleID;
            app.openName = shipping->name;
        }
    return app;
}

std::vector<Section> moveChoices(const ItemID& item, const AppState& hub) {
    RunLoop::assertMainThread();
    if (auto bundleID = item.bundleID()) {
        auto system = systemItem(item);
        // These items get an empty list, meaning no move is offered; an item without a bundle
        // identifier skips the test and gets choices.
        if (hub.immovableBundles.contains(*bundleID) || MenuBarPolicy::isSystemUIServer(*bundleID) ||
            system == SystemItem::clock || system == SystemItem::primaryBentoBox)
            return {};
    }
    auto current = Roster::section(item, hub.settings->sectionModel.assignments);
    std::vector<Section> choices;
    // Keeps this fixed order and leaves out the current section: a hidden item is offered visible,
    // then always hidden.
    for (auto section : {Section::visible, Section::hidden, Section::alwaysHidden})
        if (section != current) choices.push_back(section);
    return choices;
}

std::string moveTitle(Section section) {
    switch (section) {
    case Section::visible: return "Move to Visible";
    case Section::hidden: return "Move to Hidden";
    case Section::alwaysHidden: return "Move to Always Hidden";
    }
    // Reached only by a value outside the three cases.
    return "Move to Visible";
}

std::string shortcutTitle(const ItemID& item, const AppState& hub) {
    // Looked up by the roster key, not the raw id, so the shortcuts must be stored under that same
    // key.
    return hub.settings->itemHotkeys.contains(item.rosterKey().rawValue()) ? "Change Shortcut…" : "Add a Shortcut…";
}

void quit(const AppState& hub, const std::string& bundleID, std::string_view logPrefix) {
    hub.log(std::string(logPrefix) + ": quit " + bundleID);
    auto* workspace = hub.environment().desktop.workspace;
    if (!workspace) return;
    // Ends every running process with this identifier, not just the first. The log line above is
    // written even when there is no workspace to ask.
    for (const auto& app : workspace->runningApplications())
        if (app.bundleIdentifier == bundleID) workspace->terminate(app.processIdentifier);
}

} // namespace trelis::ItemMenuActions
