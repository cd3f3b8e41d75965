#pragma once

// Everything the command bar can find, one `CommandBarEntry` each: the menu-bar icons the program
// knows (hidden ones too), applications the user placed that are not running, the program's own
// commands and the rows of the settings window. An entry carries its searchable record, what
// choosing it does, its row's picture and, for icons, the application behind it. The panel's
// type-to-search builds its corpus from the icon and launcher builders too. Main thread only.

#include "Trelis/commandbar/CommandBarModel.h"
#include "Trelis/press/ItemMenuActions.h"
#include "Trelis/settings/SettingsTab.h"
#include "core/bar/RevealAnimation.h"
#include "core/model/ItemID.h"
#include "core/search/SearchCandidate.h"
#include "platform/DesktopServices.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trelis {

class AppState;

struct CommandBarCommand {
    enum class Kind { animation, toggleHidden, showAll, editLayout, checkForUpdates, settings, quit };
    Kind kind = Kind::toggleHidden;
    RevealAnimation animation = RevealAnimation::smooth;  // for `animation` only

    // Two commands are equal when their kinds are, and for `animation` their animations.
    bool operator==(const CommandBarCommand& other) const {
        return kind == other.kind && (kind != Kind::animation || animation == other.animation);
    }
    // "toggle", "showAll", "editLayout", "checkForUpdates", "settings", "quit", "animation.fade"…
    std::string logName() const;
};

struct CommandBarEntry {
    struct Item {
        ItemID id;  // the icon's section key
        bool operator==(const Item&) const = default;
    };
    struct Launcher {
        std::string bundleID;
        bool operator==(const Launcher&) const = default;
    };
    struct Command {
        CommandBarCommand command;
        bool operator==(const Command&) const = default;
    };
    struct Setting {
        SettingsTab tab = SettingsTab::general;
        std::string row;
        bool operator==(const Setting&) const = default;
    };
    using Action = std::variant<Item, Launcher, Command, Setting>;

    SearchCandidate candidate;
    Action action;
    CommandBarGlyph glyph;
    std::optional<ItemMenuActions::ItemApp> app;  // icons only
    std::optional<ItemID> itemID;                 // icons only: the exact identity on the bar
    bool operator==(const CommandBarEntry&) const = default;

    const ItemID* item() const {
        const auto* found = std::get_if<Item>(&action);
        return found ? &found->id : nullptr;
    }

    // Hidden, then Always Hidden, then Visible, each in the layout editor's order; without
    // glyphs every icon shows "app.dashed".
    static std::vector<CommandBarEntry> itemEntries(const AppState& hub, bool glyphs);
    // Applications placed into a section that neither show an icon nor run, by title.
    static std::vector<CommandBarEntry> launcherEntries(const AppState& hub, const std::vector<CommandBarEntry>& icons,
                                                        bool glyphs);
    static std::vector<CommandBarEntry> commandEntries(const AppState& hub);
    static std::vector<CommandBarEntry> settingEntries();
    // The first name the system can draw, else the last of the list.
    static std::string firstAvailableSymbol(const DesktopServices& desktop, const std::vector<std::string>& names);
    // The icon of the installed application with that identifier.
    static std::optional<Image> appIcon(const DesktopServices& desktop, const std::string& bundleID);
};

// "item", "launcher", "setting", "command".
std::string_view kindName(const CommandBarEntry& entry);

} // namespace trelis
