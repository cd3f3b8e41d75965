/*
 * Looks a key code up in the selected table, or in the US one if none is selected; a code missing
 * from a selected table gives no character.
 */
#include "sim/SimKeyboardLayout.h"

namespace trelis {

std::optional<std::string> SimKeyboardLayout::character(std::uint32_t keyCode) const {
    std::lock_guard guard(lock);
    const auto& keys = selected ? *selected : KeyboardLayout::usLayout();
    auto found = keys.find(keyCode);
    if (found == keys.end()) return std::nullopt;
    return found->second;
}

void SimKeyboardLayout::select(std::optional<std::map<std::uint32_t, std::string>> layout) {
    std::lock_guard guard(lock);
    selected = std::move(layout);
}

} // namespace trelis
