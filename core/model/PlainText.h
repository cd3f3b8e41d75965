#pragma once

// Small text steps that several readers of outside text share: links, layout documents, icon
// queries. They take any bytes; bytes that are no UTF-8 are never white space.

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace trelis::PlainText {

// Without the white space and line breaks at both ends (tabs, line and paragraph separators, NEL,
// and every space separator such as U+00A0).
std::string_view trimmed(std::string_view text);

// The text with its non-spacing marks left out: on decomposed text, the accents.
icu::UnicodeString withoutNonSpacingMarks(const icu::UnicodeString& text);

// ASCII letters in lower case; every other byte unchanged.
std::string asciiLowercased(std::string_view text);

} // namespace trelis::PlainText
