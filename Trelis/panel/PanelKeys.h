#pragma once

// The keyboard's part in the hidden-icons panel that the panel and the Panel settings preview
// share: which keys the panel uses, how typed text extends the search, and where the arrows move
// the selection over the blocks' grids.

#include "Trelis/panel/PanelContent.h"
#include "core/panel/PanelGrid.h"
#include "core/panel/PanelTile.h"
#include "platform/EventSystem.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace trelis {

struct PanelKey {
    enum class Kind { arrow, typed, escape, enter, erase };
    Kind kind = Kind::typed;
    PanelGrid::Direction direction = PanelGrid::Direction::left;  // arrows
    std::string text;                                              // typed
    bool operator==(const PanelKey&) const = default;
};

// A key-down the panel uses; none for a key that passes on.
std::optional<PanelKey> panelKey(const InputEvent& event);

namespace PanelKeys {

// What an arrow does to the selection.
struct SelectionMove {
    enum class Kind { select, none, openFold };
    Kind kind = Kind::none;
    PanelTile tile;
    bool operator==(const SelectionMove&) const = default;
};

// The query with the text added; none when the text adds nothing (empty, control or function-key
// characters, a leading space).
std::optional<std::string> appendTyped(std::string_view typed, std::string_view query);
// The query one character shorter: its last whole UTF-8 sequence erased (empty stays empty).
std::string eraseLastCharacter(std::string_view query);
SelectionMove moveSelection(const std::optional<PanelTile>& selected, PanelGrid::Direction direction,
                            const PanelContent& content);

} // namespace PanelKeys
} // namespace trelis
