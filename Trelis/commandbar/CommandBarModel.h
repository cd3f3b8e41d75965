#pragma once

// What the command bar shows, in one observable value: the rows, the selection, the ghost
// completion, the "No results" state, the actions chip, the input prompts and the entrance. The
// controller writes it; `CommandBarView` draws it and reports back only edits of the search text,
// focus and row choices. A write that leaves the state as it was notifies nobody.

#include "core/search/FuzzyMatch.h"
#include "platform/Images.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class CommandBarField;

// The row's picture: an image (an item's icon, an application's) or a system symbol by name.
struct CommandBarGlyph {
    std::optional<Image> image;
    std::string symbol;
    bool operator==(const CommandBarGlyph&) const = default;

    static CommandBarGlyph ofSymbol(std::string name) { return {std::nullopt, std::move(name)}; }
    static CommandBarGlyph ofImage(Image picture) { return {std::move(picture), {}}; }
};

struct CommandBarRow {
    using Glyph = CommandBarGlyph;
    std::string id;
    std::string title;
    std::vector<CharacterRange> titleRanges;  // user-perceived characters, end exclusive
    std::optional<std::string> subtitle;
    Glyph glyph;
    std::optional<std::string> synonymTag;
    std::optional<std::string> sectionTag;
    std::optional<std::string> trailing;
    std::string accessibilityLabel;
    bool operator==(const CommandBarRow&) const = default;
};

// Names the entry whose actions are listed, in place of the magnifying glass.
struct CommandBarChip {
    CommandBarGlyph glyph;
    std::string title;
    bool operator==(const CommandBarChip&) const = default;
};

enum class CommandBarInput { shortcut, alias };

class CommandBarModel {
public:
    struct State {
        std::string query;  // the controller's copy of the search text; no view reads it
        std::vector<CommandBarRow> rows;
        int selected = 0;
        std::optional<std::string> completion;
        bool showsNoResults = false;
        int resultsVersion = 0;
        bool entered = false;
        double dropOffset = 4;
        std::optional<CommandBarChip> chip;
        std::string placeholder = "Search the menu bar";
        std::optional<CommandBarInput> input;
        std::string inputTitle;
        std::string inputCaption;
        std::optional<std::string> inputMessage;
        std::string aliasDraft;
        bool fieldFocused = false;
        bool hidesSelectionUnfocused = false;
        // The search field's text as the program last put it or the person typed it; the alias
        // field's the same. A change the program makes puts it into the field with the caret at
        // the end.
        std::string fieldText;
        std::string aliasText;
        // The input method is composing in the search field: no ghost then.
        bool composing = false;
        // Flips to hand the keyboard focus to the search field (the view binds the field's focus
        // to it; the binding acts when its value changes).
        bool focusRequest = false;
        bool operator==(const State&) const = default;
    };

    const State& state() const { return current; }
    // Changes the state; observers hear of it only when it differs afterwards.
    void update(const std::function<void(State&)>& change) {
        State next = current;
        change(next);
        if (next == current) return;
        current = std::move(next);
        if (onChange) onChange();
    }

    std::function<void()> onChange;
    // Called each time the search field gains focus (the embedded bar's reload).
    std::function<void()> onFieldFocus;
    // The fields as the view made them; empty while they are not shown.
    std::weak_ptr<CommandBarField> field;
    std::weak_ptr<CommandBarField> aliasField;

private:
    State current;
};

} // namespace trelis
