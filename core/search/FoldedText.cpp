/*
 * Turns UTF-8 text into folded scalars, at most one for each user-perceived character. Text is
 * split into characters, each is folded or dropped, and its unfolded spelling is classed to find
 * where words start. The constructor records the results in parallel arrays and gathers bit
 * summaries in the same walk. `normalized` shares the splitting and folding but writes a string
 * instead. The ICU break iterator is reused within a thread, so it must be detached from the text
 * after each use.
 */
#include "core/search/FoldedText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <limits>
#include <memory>

namespace trelis {

namespace {

// A cluster can be arbitrarily long (a base with thousands of combining marks); its first scalars
// decide everything folding and classing look at, so the rest is never decoded.
constexpr int maxScalarsLookedAt = 32;

// What a character means for word starts: `none` separates words, while `otherLetter` stands for
// letters without a clear case, such as those of caseless scripts.
enum class CharacterClass { none, upper, lower, number, otherLetter };

bool isASCII(std::string_view text) {
    // The bytes are read as unsigned because a plain char may be signed, and then a byte such as
    // 0xC3 would be negative and pass for ASCII.
    for (unsigned char byte : text) {
        if (byte >= 0x80) {
            return false;
        }
    }
    return true;
}

// A break iterator carries its text and position, so each thread has its own. The thread keeps
// ownership and callers must not delete the result. A failed creation is remembered as null and
// not tried again in that thread.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            made.reset();
        }
        return made;
    }();
    return iterator.get();
}

// Splits by code point: only used should ICU fail to give a break iterator.
std::vector<std::string_view> splitByScalar(std::string_view text) {
    std::vector<std::string_view> out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t index = 0;
    while (index < text.size()) {
        std::size_t start = index;
        std::int32_t offset = 0;
        UChar32 scalar = 0;
        // No UTF-8 scalar is longer than 4 bytes, and the cap also keeps the cast in range for
        // texts too long for 32 bits.
        const auto remaining = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - index, 4));
        U8_NEXT(bytes + index, offset, remaining, scalar);
        (void)scalar;
        // Moving on by at least one byte guarantees that the loop ends.
        index += static_cast<std::size_t>(offset > 0 ? offset : 1);
        out.push_back(text.substr(start, index - start));
    }
    return out;
}

icu::UnicodeString leadingScalars(std::string_view character) {
    icu::UnicodeString out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(character.data());
    std::size_t index = 0;
    int taken = 0;
    while (index < character.size() && taken < maxScalarsLookedAt) {
        std::int32_t offset = 0;
        UChar32 scalar = 0;
        const auto remaining = static_cast<std::int32_t>(std::min<std::size_t>(character.size() - index, 4));
        U8_NEXT(bytes + index, offset, remaining, scalar);
        // U8_NEXT reports malformed bytes as a negative value. The replacement character used
        // instead is neither letter nor number, so a character that begins with it does not fold.
        if (scalar < 0) {
            scalar = 0xFFFD;
        }
        out.append(scalar);
        index += static_cast<std::size_t>(offset > 0 ? offset : 1);
        ++taken;
    }
    return out;
}

CharacterClass classOfASCII(char byte) {
    if (byte >= 'A' && byte <= 'Z') return CharacterClass::upper;
    if (byte >= 'a' && byte <= 'z') return CharacterClass::lower;
    if (byte >= '0' && byte <= '9') return CharacterClass::number;
    return CharacterClass::none;
}

// Upper and lower in the Unicode sense: the character changes under one case mapping and not
// under the other. Titlecase letters change under both and count as other letters.
CharacterClass classOf(std::string_view character) {
    if (character.size() == 1) {
        return classOfASCII(character.front());
    }
    if (character.empty()) {
        return CharacterClass::none;
    }
    const icu::UnicodeString original = leadingScalars(character);
    // Whole strings are compared, since a mapping may change the length: ß becomes SS in upper
    // case and stays the same in lower case, so it counts as lower.
    icu::UnicodeString lowered = original;
    lowered.toLower(icu::Locale::getRoot());
    icu::UnicodeString uppered = original;
    uppered.toUpper(icu::Locale::getRoot());
    const bool changesLower = lowered != original;
    const bool changesUpper = uppered != original;
    if (changesLower && !changesUpper) return CharacterClass::upper;
    if (changesUpper && !changesLower) return CharacterClass::lower;
    const UChar32 first = original.char32At(0);
    // Numbers are tested before letters because some characters are both, such as the Han numeral
    // 三.
    if (u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE) return CharacterClass::number;
    if ((U_GET_GC_MASK(first) & U_GC_L_MASK) != 0) return CharacterClass::otherLetter;
    return CharacterClass::none;
}

// ICU owns the normalizer, so it must not be deleted. Null on failure makes `normalize` pass its
// text through.
const icu::Normalizer2* nfd() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
    return U_FAILURE(status) ? nullptr : instance;
}

const icu::Normalizer2* nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    return U_FAILURE(status) ? nullptr : instance;
}

const icu::Normalizer2* nfkd() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFKDInstance(status);
    return U_FAILURE(status) ? nullptr : instance;
}

// A missing form or a failure gives the text back unchanged, so folding carries on with less done
// rather than stopping.
icu::UnicodeString normalize(const icu::Normalizer2* form, const icu::UnicodeString& text) {
    if (form == nullptr) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = form->normalize(text, status);
    return U_FAILURE(status) ? text : out;
}

// Case-, diacritic- and width-insensitive folding without a locale: full-width and half-width
// forms to their ordinary letters, accents (non-spacing marks after decomposition) removed, case
// folded. Recomposing at the end keeps Hangul syllables whole.
std::optional<std::uint32_t> foldNonASCII(std::string_view character) {
    const icu::UnicodeString original = leadingScalars(character);
    if (original.isEmpty()) {
        return std::nullopt;
    }
    const UChar32 first = original.char32At(0);
    // The first scalar alone decides whether the character takes part: punctuation and emoji end
    // here, whatever marks follow them.
    if ((U_GET_GC_MASK(first) & (U_GC_L_MASK | U_GC_N_MASK)) == 0) {
        return std::nullopt;
    }
    icu::UnicodeString widened;
    // Steps by code point, since a scalar above U+FFFF takes two UTF-16 units.
    for (std::int32_t index = 0; index < original.length(); index = original.moveIndex32(index, 1)) {
        const UChar32 scalar = original.char32At(index);
        const auto decomposition = u_getIntPropertyValue(scalar, UCHAR_DECOMPOSITION_TYPE);
        // Compatibility decomposition is limited to width variants. Applied to everything, it
        // would also rewrite characters such as ², which would become an ordinary 2.
        if (decomposition == U_DT_WIDE || decomposition == U_DT_NARROW) {
            widened.append(normalize(nfkd(), icu::UnicodeString(scalar)));
        } else {
            widened.append(scalar);
        }
    }
    icu::UnicodeString folded = normalize(nfd(), widened);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    // Case folding can yield composed letters, so the text is decomposed again before marks are
    // removed. É goes to E plus an accent, then e plus an accent, then e.
    folded = normalize(nfd(), folded);
    icu::UnicodeString bare;
    for (std::int32_t index = 0; index < folded.length(); index = folded.moveIndex32(index, 1)) {
        const UChar32 scalar = folded.char32At(index);
        if (u_charType(scalar) != U_NON_SPACING_MARK) {
            bare.append(scalar);
        }
    }
    // Without this step a Hangul syllable such as 한 would remain three separate jamo, and only the
    // first would be returned.
    bare = normalize(nfc(), bare);
    if (bare.isEmpty()) {
        return std::nullopt;
    }
    // Only the first scalar is kept, so that one character gives one entry: ß folds to ss and
    // comes out as a single s.
    const UChar32 result = bare.char32At(0);
    if (u_hasBinaryProperty(result, UCHAR_ALPHABETIC) ||
        u_getIntPropertyValue(result, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
        return static_cast<std::uint32_t>(result);
    }
    return std::nullopt;
}

// A value that is no valid scalar, such as a surrogate, sets `failed` and leaves `out` as it was.
void appendUTF8(std::string& out, std::uint32_t scalar) {
    char buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    UBool failed = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, U8_MAX_LENGTH, static_cast<UChar32>(scalar), failed);
    if (!failed) {
        out.append(buffer, static_cast<std::size_t>(length));
    }
}

} // namespace

// The views point into the caller's bytes and are valid only as long as those are. Joined in order
// they give the whole text again, which lets callers use a position in the list as a character
// index.
std::vector<std::string_view> FoldedText::characters(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) {
        return out;
    }
    // In ASCII the only character longer than one byte is the line-end pair, so the iterator is
    // not needed.
    if (isASCII(text)) {
        out.reserve(text.size());
        for (std::size_t index = 0; index < text.size(); ++index) {
            // Carriage return + line feed is one character.
            const std::size_t length = (text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n') ? 2 : 1;
            out.push_back(text.substr(index, length));
            index += length - 1;
        }
        return out;
    }
    icu::BreakIterator* iterator = characterIterator();
    // The iterator reports 32-bit offsets; a text beyond that is split by scalar instead.
    if (iterator == nullptr || text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return splitByScalar(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    utext_openUTF8(&utext, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        // Each early return closes the UText itself, as nothing else does.
        utext_close(&utext);
        return splitByScalar(text);
    }
    iterator->setText(&utext, status);
    if (U_FAILURE(status)) {
        utext_close(&utext);
        return splitByScalar(text);
    }
    std::int32_t start = iterator->first();
    for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        // Offsets over a UTF-8 UText are byte offsets, so they cut the original text directly.
        out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        start = end;
    }
    // Leave no reference to the caller's bytes behind in the shared iterator.
    static const icu::UnicodeString nothing;
    // The iterator keeps a reference to the string it is given, so that string is static and
    // outlives this call. This happens before the UText is closed.
    iterator->setText(nothing);
    utext_close(&utext);
    return out;
}

std::optional<std::uint32_t> FoldedText::foldCharacter(std::string_view character) {
    if (character.empty() || character == "\r\n") {
        return std::nullopt;
    }
    // ASCII letters and digits are folded without ICU; other single ASCII bytes, spaces and
    // punctuation among them, give nothing.
    if (character.size() == 1 && static_cast<unsigned char>(character.front()) < 0x80) {
        const char byte = character.front();
        if (byte >= 'A' && byte <= 'Z') return static_cast<std::uint32_t>(byte - 'A' + 'a');
        if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) return static_cast<std::uint32_t>(byte);
        return std::nullopt;
    }
    return foldNonASCII(character);
}

// The arrays grow together, one entry for each character that folds. For "fooBar 2" the scalars
// spell foobar2, the origins are 0 to 5 and then 7, and the word starts are f, b and 2.
FoldedText::FoldedText(std::string_view text) {
    const std::vector<std::string_view> parts = characters(text);
    scalars.reserve(parts.size());
    origin.reserve(parts.size());
    wordStart.reserve(parts.size());
    presence = 0;
    startPresence = 0;
    pairs = 0;
    startPairs = 0;
    CharacterClass previous = CharacterClass::none;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const std::optional<std::uint32_t> folded = foldCharacter(parts[index]);
        if (!folded) {
            // A dropped character separates words, so the next kept one starts a word.
            previous = CharacterClass::none;
            continue;
        }
        CharacterClass current = classOf(parts[index]);
        // A character that folds must not act as a separator, which `none` would make it for the
        // one after it.
        if (current == CharacterClass::none) {
            current = CharacterClass::otherLetter;
        }
        bool starts = false;
        switch (previous) {
        case CharacterClass::none:
            starts = true;
            break;
        case CharacterClass::lower:
        case CharacterClass::otherLetter:
            starts = current == CharacterClass::upper;
            break;
        case CharacterClass::upper:
            // In a row of capitals the last one starts a word if a letter that is not upper case
            // follows. In "HTTPServer" the S starts a word because e comes next, while the P
            // before it does not.
            if (current == CharacterClass::upper && index + 1 < parts.size()) {
                const CharacterClass next = classOf(parts[index + 1]);
                starts = next == CharacterClass::lower || next == CharacterClass::otherLetter;
            }
            break;
        case CharacterClass::number:
            // Nothing starts directly after a number, so "3D" is one word and the P in "mp3Player"
            // is no start.
            starts = false;
            break;
        }
        scalars.push_back(*folded);
        presence |= presenceBit(*folded);
        if (starts) startPresence |= presenceBit(*folded);
        head |= headByte(*folded, scalars.size() - 1);
        // Pairs join neighbours among the kept scalars, even across dropped characters: "a-b"
        // yields the pair of a and b.
        if (scalars.size() >= 2) {
            const std::uint64_t pair = pairBit(scalars[scalars.size() - 2], *folded);
            pairs |= pair;
            // The flag read here is that of the pair's first scalar, whose entry already exists;
            // the current one is added only below.
            if (wordStart[scalars.size() - 2]) startPairs |= pair;
        }
        // Counts characters of the original text, not bytes, and includes the dropped ones.
        origin.push_back(index);
        wordStart.push_back(starts);
        previous = current;
    }
}

std::string FoldedText::normalized(std::string_view text) {
    std::string out;
    bool droppedSinceKept = false;
    for (std::string_view character : characters(text)) {
        const std::optional<std::uint32_t> folded = foldCharacter(character);
        if (!folded) {
            droppedSinceKept = true;
            continue;
        }
        // The space is written only once another character is kept, so dropped ones at the ends
        // leave none and a row of them leaves one: " Foo--Bar " becomes "foo bar".
        if (droppedSinceKept && !out.empty()) {
            out.push_back(' ');
        }
        droppedSinceKept = false;
        appendUTF8(out, *folded);
    }
    return out;
}

} // namespace trelis
