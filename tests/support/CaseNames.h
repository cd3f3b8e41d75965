#pragma once

// Names for the cases of a table test, made from the case's own data, so that a failure reads at a
// glance instead of as a dump of the parameter's bytes:
//
//   INSTANTIATE_TEST_SUITE_P(Cases, MatchTable, testing::Values(...),
//                            [](const auto& info) { return test::caseName(info.param.query); });
//
// GoogleTest takes letters, digits and underscores only: letters and digits stay, every other
// character run becomes one underscore (none at either end), and a character beyond ASCII is
// spelled by its code point ("Élan" → "u00C9lan"), so that texts differing only there stay apart.
// A text with nothing left is "empty". Pieces are joined with an underscore.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace trelis::test {

inline std::string caseName(std::string_view text) {
    std::string name;
    bool gap = false;
    auto put = [&](std::string_view part) {
        if (gap && !name.empty()) name += '_';
        gap = false;
        name += part;
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            const char c = static_cast<char>(byte);
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) put(std::string_view(&c, 1));
            else gap = true;
            ++at;
            continue;
        }
        // A UTF-8 sequence: its code point; a stray byte stands for itself.
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        std::uint32_t point = length == 1 ? byte : byte & (0x7Fu >> length);
        for (int more = 1; more < length && at + static_cast<std::size_t>(more) < text.size(); ++more)
            point = (point << 6) | (static_cast<unsigned char>(text[at + static_cast<std::size_t>(more)]) & 0x3Fu);
        char spelled[16];
        std::snprintf(spelled, sizeof spelled, "u%04X", static_cast<unsigned>(point));
        put(spelled);
        at += static_cast<std::size_t>(length);
    }
    return name.empty() ? "empty" : name;
}

inline std::string caseName(std::initializer_list<std::string_view> pieces) {
    std::string name;
    for (auto piece : pieces) name += (name.empty() ? "" : "_") + caseName(piece);
    return name;
}

} // namespace trelis::test
