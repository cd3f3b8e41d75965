/*
 * Recognises a system menu-bar item from its identifier in two steps: the hosting process settles
 * the input-source item, and the ending of the text settles the menu extras.
 */
#include "core/model/SystemItem.h"

#include "core/model/MenuBarPolicy.h"
#include "core/model/TrelisBundle.h"

#include <utility>

namespace trelis {

namespace {

// Tried in this order; ".display" before ".displays" matters only for the text, both give one case.
constexpr std::array<std::pair<std::string_view, SystemItem>, 11> endings{{
    {".sound", SystemItem::volume},
    {".battery", SystemItem::battery},
    {".wifi", SystemItem::wifi},
    {".clock", SystemItem::clock},
    {".bluetooth", SystemItem::bluetooth},
    {".display", SystemItem::displays},
    {".displays", SystemItem::displays},
    {".textinput", SystemItem::keyboard},
    {".keyboard", SystemItem::keyboard},
    {".screen-mirroring", SystemItem::screenMirroring},
    {".controlcenter", SystemItem::primaryBentoBox},
}};

} // namespace

std::optional<SystemItem> systemItem(std::string_view itemID) {
    // Runs before the marker test below, so an item of this host is the keyboard whatever the rest
    // of its identifier says.
    if (const auto host = MenuBarPolicy::host(itemID); host && *host == TrelisBundle::textInputMenuAgentID) {
        return SystemItem::keyboard;
    }
    if (itemID.find("::com.apple.menuextra.") == std::string_view::npos) {
        return std::nullopt;
    }
    for (const auto& [ending, item] : endings) {
        // The dot in each ending ties it to the start of a name part: "::com.apple.menuextra.wifi"
        // gives wifi, while "::com.apple.menuextra.mywifi" matches nothing.
        if (itemID.ends_with(ending)) {
            return item;
        }
    }
    return std::nullopt;
}

} // namespace trelis
