#pragma once

// The application's Shortcuts actions with their entities, queries and enumerations, and the three
// app shortcuts. Each action is a value with its parameters and an asynchronous perform that runs
// on the main thread and calls the automation back end or the hub; a failure is an
// `AutomationError`, whose message Shortcuts shows. `registerAll` hands them to the system's
// actions runtime; the application delegate calls it once.

#include "Trelis/automation/Automation.h"
#include "core/model/Section.h"
#include "platform/AppIntents.h"
#include "platform/Clock.h"

#include <optional>
#include <string>
#include <vector>

namespace trelis {

enum class MenuBarSectionAppEnum { visible, hidden, alwaysHidden };
enum class AmbrelSettingAppEnum { revealOnHover, revealOnClick };

std::string_view toRaw(MenuBarSectionAppEnum value);
std::string_view displayText(MenuBarSectionAppEnum value);
std::string_view toRaw(AmbrelSettingAppEnum value);
std::string_view displayText(AmbrelSettingAppEnum value);
MenuBarSectionAppEnum sectionAppEnum(Section section);
Section section(MenuBarSectionAppEnum value);

struct MenuBarIconEntity {
    std::string id;
    std::string name;
    MenuBarSectionAppEnum section = MenuBarSectionAppEnum::visible;
    bool operator==(const MenuBarIconEntity&) const = default;
    AppIntents::EntityRepresentation displayRepresentation() const;
};

struct MenuBarSeparatorEntity {
    std::string id;
    std::string name;
    bool operator==(const MenuBarSeparatorEntity&) const = default;
    AppIntents::EntityRepresentation displayRepresentation() const;
};

struct MenuBarIconQuery {
    using Entities = Automation::Result<std::vector<MenuBarIconEntity>>;
    static Task<Entities> allEntities();
    static Task<Entities> entities(std::vector<std::string> identifiers);
    static Task<Entities> entities(std::string matching);
    static Task<Entities> suggestedEntities();
};

struct MenuBarSeparatorQuery {
    using Entities = Automation::Result<std::vector<MenuBarSeparatorEntity>>;
    static Task<Entities> allEntities();
    static Task<Entities> entities(std::vector<std::string> identifiers);
    static Task<Entities> entities(std::string matching);
    static Task<Entities> suggestedEntities();
};

struct GetMenuBarLayoutIntent {
    Task<Automation::Result<std::string>> perform() const;
};
struct SetMenuBarLayoutIntent {
    std::optional<std::string> layout;
    std::optional<AppIntents::File> file;
    Task<Automation::Result<std::vector<std::string>>> perform() const;
};
struct MoveMenuBarIconIntent {
    MenuBarIconEntity icon;
    MenuBarSectionAppEnum section = MenuBarSectionAppEnum::visible;
    std::optional<MenuBarIconEntity> after;
    Task<Automation::Result<void>> perform() const;
};
struct AddSeparatorIntent {
    MenuBarSectionAppEnum section = MenuBarSectionAppEnum::visible;
    std::optional<MenuBarIconEntity> after;
    Task<Automation::Result<void>> perform() const;
};
struct RemoveSeparatorIntent {
    MenuBarSeparatorEntity separator;
    Task<Automation::Result<void>> perform() const;
};
struct ShowHiddenIconsIntent {
    bool alwaysHidden = false;
    Task<Automation::Result<void>> perform() const;
};
struct HideIconsIntent {
    Task<Automation::Result<void>> perform() const;
};
struct SearchMenuBarIntent {
    std::optional<std::string> text;
    Task<Automation::Result<void>> perform() const;
};
struct AreIconsShownIntent {
    MenuBarSectionAppEnum section = MenuBarSectionAppEnum::hidden;
    Task<Automation::Result<bool>> perform() const;
};
struct OpenMenuBarIconIntent {
    MenuBarIconEntity icon;
    Task<Automation::Result<void>> perform() const;
};
struct ShowMenuBarIconIntent {
    MenuBarIconEntity icon;
    Task<Automation::Result<void>> perform() const;
};
struct ChangeAmbrelSettingIntent {
    AmbrelSettingAppEnum setting = AmbrelSettingAppEnum::revealOnHover;
    bool on = false;
    Task<Automation::Result<void>> perform() const;
};

namespace Automation {
// Waits while the Shortcuts prompt is in front (dropping the action after 30 s), then runs it.
Task<void> afterPrompt(MonotonicInstant since, std::function<void()> run);
} // namespace Automation

namespace AutomationIntents {
// The twelve actions, the two entities, the two enumerations and the three app shortcuts.
void registerAll(AppIntents::Runtime& runtime);
} // namespace AutomationIntents

} // namespace trelis
