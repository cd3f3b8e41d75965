#pragma once

// Menus as plain models: the program builds a `Menu` of `MenuItem`s, the application object pops it
// up (see Application.h), and the user — or a test on the simulated desktop — chooses an entry.

#include "platform/Images.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

struct Menu;

// Modifier bits of a key equivalent, as the platform's event flags carry them.
namespace KeyModifier {
inline constexpr std::uint32_t shift = 0x20000;
inline constexpr std::uint32_t control = 0x40000;
inline constexpr std::uint32_t option = 0x80000;
inline constexpr std::uint32_t command = 0x100000;
} // namespace KeyModifier

struct MenuItem {
    std::string title;
    bool isSeparator = false;
    // The selector's name ("toggle", "setAnimation:"); empty for entries without an action.
    std::string action;
    // Runs on the main thread after the menu has closed, with the chosen entry.
    std::function<void(const MenuItem&)> perform;
    std::string representedObject;
    bool checked = false;
    std::string keyEquivalent;  // one lower-case character, or empty
    std::uint32_t keyEquivalentModifiers = KeyModifier::command;
    std::optional<std::string> symbolName;  // a system symbol shown beside the title
    std::optional<std::string> symbolTint;  // "systemGreen", "systemOrange"
    int preferredImageVisibility = 0;
    std::shared_ptr<Menu> submenu;
    // A disabled entry shows greyed and cannot be chosen.
    bool enabled = true;
    // A header over the entries below it: a title only, never chosen.
    bool isSectionHeader = false;
    int tag = 0;
    // A picture shown beside the title (an application's icon); it stands in for `symbolName`.
    std::optional<Image> image;

    static MenuItem separator() {
        MenuItem item;
        item.isSeparator = true;
        return item;
    }
};

struct Menu {
    std::vector<MenuItem> items;

    // The entries' titles in order, "—" standing for a separator (what tests compare).
    std::vector<std::string> titles() const {
        std::vector<std::string> result;
        for (const auto& item : items) result.push_back(item.isSeparator ? "—" : item.title);
        return result;
    }
    const MenuItem* find(const std::string& title) const {
        for (const auto& item : items)
            if (!item.isSeparator && item.title == title) return &item;
        return nullptr;
    }
};

} // namespace trelis
