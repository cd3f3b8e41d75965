/*
 * Compares, orders and hashes UTF-8 text by its NFC form, so that the three answers agree with
 * each other. ASCII text is its own NFC form, so each operation first looks for a shortcut that
 * avoids ICU. Otherwise the text goes through canonical, which builds a new string on each call.
 */
#include "core/model/TextEquality.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <functional>

namespace trelis::TextEquality {

namespace {

// Looked up once and kept, a failed lookup included; the instance belongs to ICU and must not be
// deleted.
const icu::Normalizer2* nfc() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* found = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? found : nullptr;
    }();
    return instance;
}

} // namespace

bool isASCII(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::string canonical(std::string_view text) {
    if (isASCII(text)) {
        return std::string(text);
    }
    const icu::Normalizer2* normalizer = nfc();
    if (normalizer == nullptr) {
        return std::string(text);
    }
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = normalizer->normalize(source, status);
    std::string out;
    if (U_FAILURE(status)) {
        source.toUTF8String(out);
        return out;
    }
    normalized.toUTF8String(out);
    return out;
}

bool equal(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    // Both must be ASCII to stop here: the Kelvin sign U+212A is not, yet its NFC form is a plain
    // "K".
    if (isASCII(a) && isASCII(b)) {
        return false;
    }
    return canonical(a) == canonical(b);
}

int compare(std::string_view a, std::string_view b) {
    if (isASCII(a) && isASCII(b)) {
        return a.compare(b);
    }
    return canonical(a).compare(canonical(b));
}

std::size_t hash(std::string_view text) {
    // The standard gives a string and a view of it the same hash, so "K" hashed here matches
    // U+212A hashed through canonical.
    if (isASCII(text)) {
        return std::hash<std::string_view>{}(text);
    }
    return std::hash<std::string>{}(canonical(text));
}

} // namespace trelis::TextEquality
