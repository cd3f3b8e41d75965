#pragma once

// One of the command bar's two text fields as the controller reaches it: the search field in the
// field row, or the alias field of the alias prompt. The text on screen belongs to the field;
// `setText` replaces it with the caret at the end. The field handles no keys itself: the bar's key
// monitor decides first and asks here where the caret is and whether an input method composes.

#include "Trelis/commandbar/CommandBarModel.h"

#include <functional>
#include <string>
#include <string_view>

namespace trelis {

class ViewHost;

class CommandBarField {
public:
    enum class Kind { search, alias };
    static constexpr std::string_view searchID = "commandBarSearchField";
    static constexpr std::string_view aliasID = "commandBarAliasField";

    // `host` finds the window content that shows the field; `render` draws the model again now.
    CommandBarField(CommandBarModel& model, Kind kind, std::function<ViewHost*()> host, std::function<void()> render);

    Kind kind() const { return which; }
    void setText(const std::string& text);
    // What the field holds now, marked text included.
    std::string text() const;
    // The field has the keyboard focus and edits.
    bool isEditing() const;
    // While editing: an empty selection at the end; otherwise: an empty field.
    bool caretAtEnd() const;
    bool hasMarkedText() const;
    // Makes the field its window's first responder; true when it holds the focus afterwards.
    bool focus();

private:
    CommandBarModel& model;
    Kind which;
    std::function<ViewHost*()> host;
    std::function<void()> render;
};

} // namespace trelis
