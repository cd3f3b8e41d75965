/*
 * Translates between key codes and characters. One lookup asks the platform backend what a key
 * types, while the other two use a fixed US layout, from code to character and from character to
 * code plus shift. The two US tables are separate, so a change to one has to be repeated in the
 * other.
 */
#include "platform/KeyboardLayout.h"

#include "platform/SystemService.h"

#include <string_view>

namespace trelis::KeyboardLayout {

std::optional<std::string> character(std::uint32_t keyCode) {
    auto* backend = SystemService<Backend>::backend();
    if (!backend) return std::nullopt;
    auto typed = backend->character(keyCode);
    // An empty answer counts as no character, so a returned string has at least one byte.
    if (typed && typed->empty()) return std::nullopt;
    return typed;
}

const std::map<std::uint32_t, std::string>& usLayout() {
    static const std::map<std::uint32_t, std::string> keys{
        {0, "a"},   {1, "s"},   {2, "d"},  {3, "f"},  {4, "h"},  {5, "g"},  {6, "z"},   {7, "x"},  {8, "c"},
        {9, "v"},   {11, "b"},  {12, "q"}, {13, "w"}, {14, "e"}, {15, "r"}, {16, "y"},  {17, "t"}, {18, "1"},
        {19, "2"},  {20, "3"},  {21, "4"}, {22, "6"}, {23, "5"}, {24, "="}, {25, "9"},  {26, "7"}, {27, "-"},
        {28, "8"},  {29, "0"},  {30, "]"}, {31, "o"}, {32, "u"}, {33, "["}, {34, "i"},  {35, "p"}, {37, "l"},
        {38, "j"},  {39, "'"},  {40, "k"}, {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"}, {45, "n"}, {46, "m"},
        {47, "."},  {50, "`"},  {65, "."}, {67, "*"}, {69, "+"}, {75, "/"}, {78, "-"},  {81, "="}, {82, "0"},
        {83, "1"},  {84, "2"},  {85, "3"}, {86, "4"}, {87, "5"}, {88, "6"}, {89, "7"},  {91, "8"}, {92, "9"},
    };
    return keys;
}

std::optional<Stroke> usStroke(char character) {
    // Both rows by key code; the codes no printable key has hold a character no text contains.
    static constexpr std::string_view plain = "asdfhgzxcv\001bqweryt123465=97-80]ou[ip\001lj'k;\\,/nm.\001 `";
    static constexpr std::string_view shifted = "ASDFHGZXCV\001BQWERYT!@#$^%+(&_*)}OU{IP\001LJ\"K:|<?NM>\001 ~";
    // Without this the filler would be found at index 10 and returned as a stroke.
    if (character == '\001') return std::nullopt;
    // The index is the key code: 'b' stands at 11 here and 'B' at 11 in the shifted row. Space is
    // at 49 in both, and searching this row first gives it no shift.
    if (auto at = plain.find(character); at != std::string_view::npos) return Stroke{static_cast<std::int64_t>(at), false};
    if (auto at = shifted.find(character); at != std::string_view::npos) return Stroke{static_cast<std::int64_t>(at), true};
    return std::nullopt;
}

} // namespace trelis::KeyboardLayout
