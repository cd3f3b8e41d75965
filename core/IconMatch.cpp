/*
 * Finds the icons a typed query may mean, by trying four tests from strictest to loosest. The
 * query is trimmed, then folded in two ways: without case and accents for names, without case
 * alone for ids. The first test that at least one candidate passes decides the result, and looser
 * tests are then not run. ICU does the Unicode work in UTF-16, while the functions take and return
 * UTF-8.
 */
#include "core/IconMatch.h"

#include "core/TextEquality.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <functional>

namespace trelis::IconMatch {

namespace {

icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString normalized(const icu::UnicodeString& text, bool decompose) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer =
        decompose ? icu::Normalizer2::getNFDInstance(status) : icu::Normalizer2::getNFCInstance(status);
    // When ICU can't supply the normalizer, the text goes on unnormalized, so matching gets less
    // tolerant instead of failing.
    if (U_FAILURE(status) || normalizer == nullptr) {
        return text;
    }
    icu::UnicodeString out = normalizer->normalize(text, status);
    return U_FAILURE(status) ? text : out;
}

// Letter case and accents gone: case-folded, decomposed, combining marks dropped.
std::string foldedName(std::string_view text) {
    icu::UnicodeString folded = fromUTF8(text);
    folded.foldCase();
    const icu::UnicodeString decomposed = normalized(folded, true);
    icu::UnicodeString bare;
    for (std::int32_t index = 0; index < decomposed.length();) {
        const UChar32 c = decomposed.char32At(index);
        if (u_charType(c) != U_NON_SPACING_MARK) {
            bare.append(c);
        }
        // Steps by whole code points: one beyond U+FFFF takes two UTF-16 units, and a step of 1
        // would land in its middle.
        index += U16_LENGTH(c);
    }
    return toUTF8(bare);
}

// Letter case gone, accents kept (composed, so "e" is not found inside "é").
std::string foldedCase(std::string_view text) {
    icu::UnicodeString folded = fromUTF8(text);
    folded.foldCase();
    return toUTF8(normalized(folded, false));
}

std::string trimmed(std::string_view text) {
    icu::UnicodeString unicode = fromUTF8(text);
    const auto isSpace = [](UChar32 c) {
        return u_charType(c) == U_SPACE_SEPARATOR || c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 ||
               c == 0x2028 || c == 0x2029;
    };
    std::int32_t start = 0;
    while (start < unicode.length() && isSpace(unicode.char32At(start))) {
        start += U16_LENGTH(unicode.char32At(start));
    }
    std::int32_t end = unicode.length();
    while (end > start) {
        // Steps back by a code point, so `end` never splits a surrogate pair; stopping at `start`
        // leaves an all-space text empty.
        const std::int32_t previous = unicode.moveIndex32(end, -1);
        if (!isSpace(unicode.char32At(previous))) {
            break;
        }
        end = previous;
    }
    return toUTF8(unicode.tempSubStringBetween(start, end));
}

} // namespace

std::vector<Candidate> candidates(std::string_view query, std::span<const Candidate> list) {
    const std::string q = trimmed(query);
    // An empty string is found in every string, so without this return a blank query would pass
    // the name test below for the whole list.
    if (q.empty()) {
        return {};
    }
    const std::string qName = foldedName(q);
    const std::string qCase = foldedCase(q);

    const std::function<bool(const Candidate&)> tests[] = {
        [&](const Candidate& c) { return TextEquality::equal(c.id, q); },
        [&](const Candidate& c) { return foldedName(c.name) == qName; },
        [&](const Candidate& c) { return foldedName(c.name).find(qName) != std::string::npos; },
        [&](const Candidate& c) { return foldedCase(c.id).find(qCase) != std::string::npos; },
    };
    // For " cafe ", an icon named "Café" passes the second test, so "Café Timer", which only the
    // third would accept, is left out. Those that pass keep the order of the list.
    for (const auto& test : tests) {
        std::vector<Candidate> passed;
        for (const Candidate& candidate : list) {
            if (test(candidate)) {
                passed.push_back(candidate);
            }
        }
        if (!passed.empty()) {
            return passed;
        }
    }
    return {};
}

} // namespace trelis::IconMatch
