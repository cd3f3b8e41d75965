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

// UTF-8 as ICU decodes it: no overlong forms, no surrogates, nothing past U+10FFFF. Every reader
// of outside bytes that needs to know goes through these three.
bool isUTF8(std::string_view bytes);
// The bytes with each ill-formed part (the longest run that starts a sequence it cannot finish,
// else one byte) replaced by U+FFFD.
std::string repairedUTF8(std::string_view bytes);
// How many characters (Unicode scalars) the text holds; an ill-formed part counts as one.
std::size_t scalarCount(std::string_view text);

} // namespace trelis::PlainText
