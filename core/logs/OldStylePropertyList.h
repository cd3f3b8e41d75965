#pragma once

// A reader of the old text style of property lists (the NeXTSTEP form) that command-line tools
// such as the Time Machine tool print: dictionaries "{ key = value; }", arrays "( a, b )", quoted
// and unquoted strings, data "<0fbd 7a>", and "//" and "/* */" comments. Every scalar of this style
// is text. Outside input: anything malformed, nested deeper than `maxDepth` or followed by more
// than white space and comments gives none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

struct OldStylePropertyList {
    enum class Kind { string, array, dictionary, data };

    Kind kind = Kind::string;
    std::string text;                               // string
    std::vector<std::uint8_t> bytes;                // data
    std::vector<OldStylePropertyList> items;        // array; dictionary values
    std::vector<std::string> keys;                  // dictionary keys, in the order read

    bool operator==(const OldStylePropertyList&) const = default;

    static constexpr int maxDepth = 64;

    static std::optional<OldStylePropertyList> parse(std::string_view text);

    // A dictionary's value for `key` (the last one when a key is given twice); none otherwise.
    const OldStylePropertyList* value(std::string_view key) const;
};

} // namespace trelis
