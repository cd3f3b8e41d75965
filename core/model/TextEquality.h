#pragma once

// Text equality as users see it: canonically equivalent spellings ("é" precomposed or as "e" plus
// a combining accent) are the same text. Ordering follows the canonical (NFC) form by code point,
// so it agrees with equality. Plain ASCII never goes through the normaliser.

#include <cstddef>
#include <string>
#include <string_view>

namespace trelis::TextEquality {

// The NFC form of UTF-8 text; ill-formed UTF-8 comes back with U+FFFD in place of bad bytes.
std::string canonical(std::string_view text);

bool equal(std::string_view a, std::string_view b);

// <0, 0, >0 by the canonical forms' code points (UTF-8 byte order is code point order).
int compare(std::string_view a, std::string_view b);

// Equal texts hash alike.
std::size_t hash(std::string_view text);

bool isASCII(std::string_view text);

// Function objects for hashed and ordered containers of texts.
struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return hash(text); }
};
struct Equal {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return equal(a, b); }
};
struct Less {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }
};

} // namespace trelis::TextEquality
