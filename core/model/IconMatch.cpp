#include "core/model/IconMatch.h"

#include "core/model/PlainText.h"
#include "core/model/TextEquality.h"

#include <unicode/normalizer2.h>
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
    if (U_FAILURE(status) || normalizer == nullptr) {
        return text;
    }
    icu::UnicodeString out = normalizer->normalize(text, status);
    return U_FAILURE(status) ? text : out;
}

// ASCII folds to its lower case alone: no other case mapping, decomposition or mark applies to
// it, and most names and ids are ASCII, which the query may meet on every keystroke.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Letter case and accents gone: case-folded, decomposed, combining marks dropped.
std::string foldedName(std::string_view text) {
    if (TextEquality::isASCII(text)) return asciiLower(text);
    icu::UnicodeString folded = fromUTF8(text);
    folded.foldCase();
    return toUTF8(PlainText::withoutNonSpacingMarks(normalized(folded, true)));
}

// Letter case gone, accents kept (composed, so "e" is not found inside "é").
std::string foldedCase(std::string_view text) {
    if (TextEquality::isASCII(text)) return asciiLower(text);
    icu::UnicodeString folded = fromUTF8(text);
    folded.foldCase();
    return toUTF8(normalized(folded, false));
}

// Whether the lower-case copy of the ASCII `text` would hold `folded` (a text in `foldedCase`
// form), without making the copy: a part with a byte outside ASCII is in no ASCII text.
bool asciiHoldsFolded(std::string_view text, std::string_view folded) {
    if (!TextEquality::isASCII(folded)) return false;
    if (folded.size() > text.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t start = 0; start + folded.size() <= text.size(); ++start) {
        std::size_t at = 0;
        while (at < folded.size() && lower(text[start + at]) == folded[at]) ++at;
        if (at == folded.size()) return true;
    }
    return false;
}

} // namespace

std::vector<std::size_t> passing(std::string_view query, std::span<const CandidateView> list) {
    // Bytes that are no UTF-8 read as U+FFFD, as in every other step of matching.
    const std::string q = toUTF8(fromUTF8(PlainText::trimmed(query)));
    if (q.empty()) {
        return {};
    }
    // Each text is brought into its compared form once: the query's here, each name's the first
    // time a test asks for it (both name tests read it).
    const std::string qCanonical = TextEquality::canonical(q);
    const std::string qName = foldedName(q);
    const std::string qCase = foldedCase(q);
    std::vector<std::string> names;
    const auto nameOf = [&](std::size_t i) -> const std::string& {
        if (names.empty()) {
            names.reserve(list.size());
            for (const CandidateView& c : list) names.push_back(foldedName(c.name));
        }
        return names[i];
    };

    const std::function<bool(std::size_t)> tests[] = {
        // Canonically equal ids: an ASCII id is its own canonical form.
        [&](std::size_t i) {
            const std::string_view id = list[i].id;
            return TextEquality::isASCII(id) ? id == qCanonical : TextEquality::canonical(id) == qCanonical;
        },
        [&](std::size_t i) { return nameOf(i) == qName; },
        [&](std::size_t i) { return nameOf(i).find(qName) != std::string::npos; },
        [&](std::size_t i) {
            const std::string_view id = list[i].id;
            return TextEquality::isASCII(id) ? asciiHoldsFolded(id, qCase) : foldedCase(id).find(qCase) != std::string::npos;
        },
    };
    for (const auto& test : tests) {
        std::vector<std::size_t> passed;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (test(i)) {
                passed.push_back(i);
            }
        }
        if (!passed.empty()) {
            return passed;
        }
    }
    return {};
}

std::vector<Candidate> candidates(std::string_view query, std::span<const Candidate> list) {
    std::vector<CandidateView> views;
    views.reserve(list.size());
    for (const Candidate& c : list) views.push_back({c.name, c.id});
    std::vector<Candidate> passed;
    for (std::size_t at : passing(query, views)) passed.push_back(list[at]);
    return passed;
}

} // namespace trelis::IconMatch
