/*
 * Reads and writes one text field through the model and the view that shows it: writes go to the
 * model and are rendered at once, while reads prefer the live editor and use the model when the
 * field is not being edited.
 */
#include "Trelis/commandbar/CommandBarField.h"

#include "platform/view/ViewHost.h"

namespace trelis {

CommandBarField::CommandBarField(CommandBarModel& model, Kind kind, std::function<ViewHost*()> host,
                                 std::function<void()> render)
    : model(model), which(kind), host(std::move(host)), render(std::move(render)) {}

void CommandBarField::setText(const std::string& text) {
    model.update([&](CommandBarModel::State& s) {
        (which == Kind::search ? s.fieldText : s.aliasText) = text;
        // Replacing the text ends any composition, so the ghost completion may show again.
        if (which == Kind::search) s.composing = false;
    });
    render();
}

std::string CommandBarField::text() const {
    if (isEditing())
        if (auto editor = host()->fieldEditor()) return editor->text;
    return which == Kind::search ? model.state().fieldText : model.state().aliasText;
}

bool CommandBarField::isEditing() const {
    ViewHost* shown = host ? host() : nullptr;
    if (!shown) return false;
    auto focused = shown->focusedIdentity();
    // Identities are matched by their ending, "#" plus the field's id, whatever path precedes it.
    return focused && focused->ends_with("#" + std::string(which == Kind::search ? searchID : aliasID));
}

bool CommandBarField::caretAtEnd() const {
    if (!isEditing()) return text().empty();
    auto editor = host()->fieldEditor();
    return editor && editor->selection.length == 0 && editor->selection.location == editor->length();
}

bool CommandBarField::hasMarkedText() const {
    if (!isEditing()) return false;
    auto editor = host()->fieldEditor();
    return editor && editor->marked.has_value();
}

bool CommandBarField::focus() {
    if (isEditing()) return true;
    if (!host || !host()) return false;
    // The view binds the field's focus to the request, and a binding acts when its value changes.
    if (which == Kind::search) {
        // The render between the two writes lets the binding see false first; otherwise a request
        // already true would change nothing.
        model.update([](CommandBarModel::State& s) { s.focusRequest = false; });
        render();
        model.update([](CommandBarModel::State& s) { s.focusRequest = true; });
    }
    render();
    return isEditing();
}

} // namespace trelis
