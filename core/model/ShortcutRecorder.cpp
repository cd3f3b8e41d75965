/*
 * Turns a key press into what a shortcut needs: modifier bits in the Carbon layout, modifier
 * glyphs, a printable key name, and whether the key needs a modifier. Everything is a stateless
 * lookup in two constant tables, so calls may come in any order. Flags and key codes absent from
 * the tables are skipped or fall through to the next source of a name.
 */
#include "core/model/ShortcutRecorder.h"

#include <algorithm>
#include <array>
#include <utility>

namespace trelis {

namespace {

struct Modifier {
    std::uint64_t flag;
    std::uint32_t carbon;
    std::string_view glyph;
};

// Row order is glyph order: flags 0x120000 give "⇧⌘" and Carbon bits 0x300.
constexpr std::array<Modifier, 4> modifiers{{
    {0x40000, 0x1000, "⌃"},
    {0x80000, 0x800, "⌥"},
    {0x20000, 0x200, "⇧"},
    {0x100000, 0x100, "⌘"},
}};

// Order matters: `isFunctionKey` counts the first 12 entries as other keys, so a new non-function
// key needs that offset raised.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 32> specialNames{{
    {49, "Space"}, {36, "↩"},   {48, "⇥"},   {117, "⌦"},  {123, "←"},  {124, "→"},  {126, "↑"},  {125, "↓"},
    {115, "↖"},    {119, "↘"},  {116, "⇞"},  {121, "⇟"},  {122, "F1"}, {120, "F2"}, {99, "F3"},  {118, "F4"},
    {96, "F5"},    {97, "F6"},  {98, "F7"},  {100, "F8"}, {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"},
    {105, "F13"},  {107, "F14"}, {113, "F15"}, {106, "F16"}, {64, "F17"}, {79, "F18"}, {80, "F19"}, {90, "F20"},
}};

// ASCII letters only: the names are shown as keys are printed on the keyboard.
std::string upper(std::string text) {
    // UTF-8 bytes of non-ASCII letters fall outside a–z, so "é" stays whole and unchanged.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

std::uint32_t carbonModifiers(std::uint64_t eventFlags) {
    std::uint32_t bits = 0;
    for (const auto& modifier : modifiers)
        if (eventFlags & modifier.flag) bits |= modifier.carbon;
    return bits;
}

std::string modifierGlyphs(std::uint64_t eventFlags) {
    std::string glyphs;
    for (const auto& modifier : modifiers)
        if (eventFlags & modifier.flag) glyphs += modifier.glyph;
    return glyphs;
}

namespace ShortcutRecorder {

// The view points at a string literal, so it never dangles.
std::optional<std::string_view> specialKeyName(std::uint32_t keyCode) {
    for (const auto& [code, name] : specialNames)
        if (code == keyCode) return name;
    return std::nullopt;
}

bool isFunctionKey(std::uint32_t keyCode) {
    // The function keys are the table's entries from F1 on.
    return std::any_of(specialNames.begin() + 12, specialNames.end(),
                       [&](const auto& entry) { return entry.first == keyCode; });
}

bool needsModifier(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    // Shift alone does not count: 0x200 masks to 0, while 0x300 leaves 0x100 and passes.
    if ((carbonModifiers & ~std::uint32_t{0x200}) != 0) return false;
    return !isFunctionKey(keyCode);
}

std::string keyName(std::uint32_t keyCode, const std::optional<std::string>& layoutCharacter,
                    const std::optional<std::string>& characters) {
    // The table goes first because Space or Return would otherwise yield an invisible character.
    if (auto name = specialKeyName(keyCode)) return std::string(*name);
    if (layoutCharacter && !layoutCharacter->empty()) return upper(*layoutCharacter);
    if (characters && !characters->empty()) return upper(*characters);
    return "?";
}

} // namespace ShortcutRecorder
} // namespace trelis
