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

// Letter case and accents gone: case-folded, decomposed, combining marks dropped.
std::string foldedName(std::string_view text) {
    icu::UnicodeString folded = fromUTF8(text);
    folded.foldCase();
    return toUTF8(PlainText::withoutNonSpacingMarks(normalized(folded, true)));
}

// Letter case gone, accents kept (composed, so "e" is not found inside "é").
std::string foldedCase(std::string_view text) {
    icu::UnicodeString folded = fromUTF8(text);
    folded.foldCase();
    return toUTF8(normalized(folded, false));
}

} // namespace

std::vector<Candidate> candidates(std::string_view query, std::span<const Candidate> list) {
    // Bytes that are no UTF-8 read as U+FFFD, as in every other step of matching.
    const std::string q = toUTF8(fromUTF8(PlainText::trimmed(query)));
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
