/*
 * Turns binary and XML property lists into DefaultsValue trees, and writes such trees back in the
 * binary form. decode picks a reader by the first bytes: BinaryReader follows object references
 * recursively, while XMLReader walks the markup with a stack of open containers. Both readers
 * tally what they build in `values` and `payload` and throw Refused when a bound or a format rule
 * is broken; decode and encodeBinary turn that into an error text. BinaryWriter works in two
 * steps, first flattening the tree into numbered objects and then laying out the bytes, because
 * the width of a reference depends on the final object count. The UTF-8 helpers at the top are
 * shared among these classes.
 */
#include "platform/PropertyList.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace trelis::PropertyList {

namespace {

// Why a document was refused; thrown inside the readers and writer, caught at their entries.
struct Refused {
    // Becomes the error text that decode or encodeBinary returns.
    std::string why;
};

// Packs the code's bits six at a time into continuation bytes, with the remaining high bits in the
// lead byte. For example 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9. Nothing here checks
// the upper end, so callers must pass at most 0x10FFFF.
void appendUTF8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // Unpaired surrogates take this form too, so a foreign text survives a read and a write.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The code points of UTF-8 text (three-byte surrogates accepted, see above); none when the bytes
// are not such text.
std::optional<std::vector<std::uint32_t>> codePoints(std::string_view text) {
    std::vector<std::uint32_t> points;
    // No code point takes less than one byte, so the byte count is enough room for them.
    points.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
        // `least` is the smallest code that needs a sequence of this length; it is compared once
        // the code is complete.
        std::uint32_t code = 0, least = 0;
        if (lead < 0x80) {
            length = 1, code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return std::nullopt;
        }
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // text is never read past it. The subtraction cannot wrap because i is below text.size().
        if (text.size() - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        // Refuses overlong forms as well as codes past the Unicode range. The bytes C0 80 would
        // decode to 0, which is below the 0x80 a two-byte form must reach.
        if (code < least || code > 0x10FFFF) return std::nullopt;
        points.push_back(code);
        i += length;
    }
    return points;
}

// --- Binary reading ----------------------------------------------------------------------------

class BinaryReader {
public:
    // Keeps only a view, so the bytes must outlive the reader.
    explicit BinaryReader(std::string_view bytes) : in(bytes) {}

    // Works from the end of the document: the last 32 bytes say how wide offsets and references
    // are, how many objects there are, which one is the root and where the offset table starts.
    // These fields are checked here once, and number, need and offsetOf rely on them afterwards.
    DefaultsValue read() {
        constexpr std::size_t header = 8, trailer = 32;
        // The smallest size let through is 8 + 32 + 1 = 41 bytes. The check also keeps the
        // subtraction in the next statement from wrapping.
        if (in.size() < header + trailer + 1) throw Refused{"too short for a binary property list"};
        const std::size_t end = in.size() - trailer;
        offsetSize = static_cast<std::uint8_t>(in[end + 6]);
        refSize = static_cast<std::uint8_t>(in[end + 7]);
        // number() collects into 64 bits, so a width over eight would lose high bytes. A zero
        // width would also divide by zero in the checks on the object count and on container
        // lengths.
        if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) throw Refused{"bad trailer"};
        objectCount = number(end + 8, 8);
        const std::uint64_t top = number(end + 16, 8);
        tableOffset = number(end + 24, 8);
        // The table must leave at least one byte for objects after the header and may not start
        // inside the trailer.
        if (tableOffset < header + 1 || tableOffset > end) throw Refused{"offset table out of bounds"};
        // Dividing the room by the entry size, instead of multiplying the count, keeps a huge
        // count from overflowing. Once this holds, the table entry of any number below objectCount
        // lies inside the document.
        if (objectCount == 0 || objectCount > (end - tableOffset) / offsetSize) throw Refused{"object count out of bounds"};
        if (top >= objectCount) throw Refused{"top object out of bounds"};
        return object(top, 0);
    }

private:
    // Reads a big-endian number of `width` bytes. It does no bounds check: the caller must have
    // shown that the bytes exist and that width is at most 8.
    std::uint64_t number(std::size_t at, unsigned width) const {
        std::uint64_t value = 0;
        for (unsigned k = 0; k < width; ++k) value = (value << 8) | static_cast<std::uint8_t>(in[at + k]);
        return value;
    }

    // Bytes [at, at + length) of the object area, or a refusal.
    void need(std::size_t at, std::uint64_t length) const {
        // Compares against the room left instead of adding at + length, which could wrap for a
        // length taken from the document.
        if (at > tableOffset || length > tableOffset - at) throw Refused{"object runs past its area"};
    }

    // Looks an object number up in the offset table. The result lies after the eight-byte header
    // and before the table, so the marker byte at that offset can be read without another check.
    std::size_t offsetOf(std::uint64_t ref) const {
        if (ref >= objectCount) throw Refused{"object reference out of bounds"};
        const std::uint64_t offset = number(static_cast<std::size_t>(tableOffset + ref * offsetSize), offsetSize);
        // An offset into the header or the table would have other bytes read as an object.
        if (offset < 8 || offset >= tableOffset) throw Refused{"object offset out of bounds"};
        return static_cast<std::size_t>(offset);
    }

    // The element count that follows a marker whose low four bits are `nibble`; `at` moves past it.
    std::uint64_t count(std::size_t& at, std::uint8_t nibble) const {
        // Lengths 0 to 14 sit in the marker itself; 15 says that an integer object with the length
        // follows. The bytes 5F 10 14 thus announce a text of 0x14 = 20 characters, and `at` moves
        // on by two.
        if (nibble != 0x0F) return nibble;
        need(at, 1);
        const auto marker = static_cast<std::uint8_t>(in[at]);
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) throw Refused{"bad count"};
        // The low bits are a power of two: 0 to 3 stand for 1, 2, 4 or 8 bytes.
        const unsigned width = 1u << (marker & 0x0F);
        need(at + 1, width);
        const std::uint64_t value = number(at + 1, width);
        at += 1 + width;
        return value;
    }

    // Objects may be shared by many references, so a small document can stand for a large
    // tree: what the tree takes (its texts and data, and a value's own size for each value) is
    // bounded by the document's size, not only by the overall bound.
    void spend(std::uint64_t bytes) {
        // Counts dictionary keys too, since text() calls this for them as well as for text values.
        if (++values > maxValues) throw Refused{"too many values"};
        // payload never passes maxBytes, so the subtraction cannot wrap, and a huge `bytes` is
        // refused before it is added.
        if (bytes > maxBytes - payload) throw Refused{"too large"};
        payload += static_cast<std::size_t>(bytes);
        if (payload + values * sizeof(DefaultsValue) > expansionBound(in.size()))
            throw Refused{"shared objects expand past " + std::to_string(expansionBound(in.size())) + " bytes"};
    }

    // Decodes the text object at `offset` to UTF-8, for text values and for dictionary keys alike.
    // The marker's high half selects single bytes (0x5) or big-endian UTF-16 units (0x6).
    std::string text(std::size_t offset) {
        const auto marker = static_cast<std::uint8_t>(in[offset]);
        std::size_t at = offset + 1;
        const std::uint64_t length = count(at, marker & 0x0F);
        std::string out;
        if ((marker & 0xF0) == 0x50) {
            need(at, length);
            // A byte of 0x80 or more becomes two bytes of UTF-8, so the charge is the upper limit,
            // made before anything is copied. need() has already bounded the length, so doubling
            // it cannot overflow.
            spend(length * 2);
            // Plain text is ASCII; stray high bytes are taken as Latin-1 rather than refused.
            for (std::size_t i = 0; i < length; ++i) appendUTF8(out, static_cast<std::uint8_t>(in[at + i]));
        } else if ((marker & 0xF0) == 0x60) {
            // Must come before the doubling in the next line, which could wrap for a length read
            // from the document and then pass need().
            if (length > tableOffset / 2) throw Refused{"object runs past its area"};
            need(at, length * 2);
            // One UTF-16 unit takes at most three bytes of UTF-8; a surrogate pair takes four for
            // its two units.
            spend(length * 3);
            for (std::size_t i = 0; i < length; ++i) {
                std::uint32_t unit = static_cast<std::uint32_t>(number(at + 2 * i, 2));
                // The test on i + 1 keeps a high surrogate at the very end from reading a unit
                // past the text; it is then kept as an unpaired one.
                if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
                    const auto low = static_cast<std::uint32_t>(number(at + 2 * (i + 1), 2));
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        // Joins the pair, ten bits from each half. D83D DE00 gives 0x10000 + (0x3D
                        // << 10) + 0x200 = 0x1F600, and the extra step of i passes over the low
                        // half.
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        ++i;
                    }
                }
                appendUTF8(out, unit);
            }
        } else {
            // Only a dictionary key can get here, because object() calls text() for the two text
            // markers alone.
            throw Refused{"a dictionary key is not text"};
        }
        return out;
    }

    // Builds the value with object number `ref`, choosing by the high half of its marker and
    // calling itself for elements. `depth` is the number of containers around the value. An object
    // reached by several references is decoded anew each time, and spend() charges it each time.
    DefaultsValue object(std::uint64_t ref, int depth) {
        const std::size_t offset = offsetOf(ref);
        const auto marker = static_cast<std::uint8_t>(in[offset]);
        const std::uint8_t nibble = marker & 0x0F;
        std::size_t at = offset + 1;
        switch (marker >> 4) {
        case 0x0:
            // Values without a payload of their own still have to be counted, so they spend zero
            // bytes.
            spend(0);
            if (marker == 0x08) return DefaultsValue(false);
            if (marker == 0x09) return DefaultsValue(true);
            throw Refused{"unsupported simple value"};
        case 0x1: {
            // Permits 1, 2, 4, 8 and 16 bytes, as 1 << nibble.
            if (nibble > 4) throw Refused{"bad integer"};
            const unsigned width = 1u << nibble;
            need(at, width);
            spend(0);
            // Sixteen-byte integers carry the value in their low eight bytes, unsigned: that is how
            // the format keeps values of 2^63 and over apart from negative ones.
            const std::uint64_t bits = number(at + (width > 8 ? width - 8 : 0), std::min(width, 8u));
            if (width > 8 && bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return DefaultsValue(DefaultsValue::Unsigned{bits});
            // Shorter widths were filled with zeros on the left, so only an eight-byte integer can
            // come out negative: 10 FF is 255, while 13 followed by eight FF bytes is -1.
            return DefaultsValue(static_cast<std::int64_t>(bits));
        }
        case 0x2:
        case 0x3: {
            // A date (0x3) is accepted only as eight bytes, a real (0x2) as four or eight.
            if ((marker >> 4) == 0x3 ? nibble != 3 : (nibble != 2 && nibble != 3)) throw Refused{"bad real"};
            const unsigned width = 1u << nibble;
            need(at, width);
            spend(0);
            double real;
            // The bits are reinterpreted as they stand; a four-byte real then widens to double
            // without loss.
            if (width == 4) real = std::bit_cast<float>(static_cast<std::uint32_t>(number(at, 4)));
            else real = std::bit_cast<double>(number(at, 8));
            if ((marker >> 4) == 0x3) return DefaultsValue(DefaultsValue::Date{real});
            return DefaultsValue(real);
        }
        case 0x4: {
            const std::uint64_t length = count(at, nibble);
            // Has to pass before the pointer range below is formed, since length comes straight
            // from the document.
            need(at, length);
            spend(length);
            const auto* first = reinterpret_cast<const std::uint8_t*>(in.data() + at);
            return DefaultsValue(DefaultsValue::Data(first, first + length));
        }
        case 0x5:
        case 0x6:
            return DefaultsValue(text(offset));
        case 0xA: {
            // Besides bounding the recursion, this ends reference cycles: an array that names
            // itself as an element is refused once maxDepth is reached.
            if (depth >= maxDepth) throw Refused{"nested too deeply"};
            const std::uint64_t length = count(at, nibble);
            // Rules out overflow in length * refSize below and, with need(), limits the reserve to
            // what the document really has room for.
            if (length > tableOffset / refSize) throw Refused{"object runs past its area"};
            need(at, length * refSize);
            spend(0);
            DefaultsValue::Array array;
            array.reserve(static_cast<std::size_t>(length));
            for (std::uint64_t i = 0; i < length; ++i)
                array.push_back(object(number(static_cast<std::size_t>(at + i * refSize), refSize), depth + 1));
            return DefaultsValue(std::move(array));
        }
        case 0xD: {
            if (depth >= maxDepth) throw Refused{"nested too deeply"};
            const std::uint64_t length = count(at, nibble);
            // The same guard as for arrays, with two references for each entry.
            if (length > tableOffset / (2 * refSize)) throw Refused{"object runs past its area"};
            need(at, length * 2 * refSize);
            spend(0);
            DefaultsValue::Dictionary dictionary;
            for (std::uint64_t i = 0; i < length; ++i) {
                // All key references come first, then all value references in the same order. With
                // one-byte references and two entries the layout is k0 k1 v0 v1, so value i is
                // found `length` places after key i.
                const std::size_t keyOffset = offsetOf(number(static_cast<std::size_t>(at + i * refSize), refSize));
                // Read through text() rather than object(), so a reference to anything but text is
                // refused as a key.
                std::string key = text(keyOffset);
                DefaultsValue value =
                    object(number(static_cast<std::size_t>(at + (length + i) * refSize), refSize), depth + 1);
                // When a key occurs twice, the later entry wins.
                dictionary.insert_or_assign(std::move(key), std::move(value));
            }
            return DefaultsValue(std::move(dictionary));
        }
        default:
            throw Refused{"unsupported object kind"};
        }
    }

    std::string_view in;
    // Widths in bytes, 1 to 8 once read() has checked the trailer.
    unsigned offsetSize = 0, refSize = 0;
    // Set by read() before the first object is visited; the helpers above take their bounds from
    // them.
    std::uint64_t objectCount = 0, tableOffset = 0;
    // Running totals kept by spend(); they only grow, also for objects that are decoded
    // repeatedly.
    std::size_t values = 0, payload = 0;
};

// --- XML reading -------------------------------------------------------------------------------

// The XML form is read here rather than by a general XML parser: the tree is built with an
// explicit stack, so the nesting the bound counts is the nesting that is built, whatever markup
// stands around it, and texts, keys and dates keep every byte and second the document holds.
class XMLReader {
public:
    // Keeps only a view, and tag names are views into it as well, so the bytes must outlive the
    // reader.
    explicit XMLReader(std::string_view bytes) : in(bytes) {}

    // Takes the prolog, an optional plist element around the value, exactly one value, and then
    // demands the end of the document. A bare value without the plist element is accepted too.
    DefaultsValue read() {
        // Steps over a UTF-8 byte order mark, which would otherwise stand in the way of the first
        // tag.
        if (in.starts_with("\xEF\xBB\xBF")) at = 3;
        skipSpace();
        // The declaration may stand first; any other processing instruction is refused.
        if (in.substr(at).starts_with("<?xml") && at + 5 < in.size() && isSpace(in[at + 5])) skipPast("?>");
        // The only call that lets a document type pass; the calls after it refuse one.
        skipMisc(true);
        bool wrapped = false;
        if (peekTag("plist")) {
            const Tag tag = readTag();
            if (!tag.empty) wrapped = true;
            else throw Refused{"an empty plist element"};
        }
        skipMisc(false);
        DefaultsValue root = readValue();
        skipMisc(false);
        // The closing tag is required just when the opening one was read.
        if (wrapped) {
            expectClosing("plist");
            skipMisc(false);
        }
        // Anything left after trailing space and comments, a second value for instance, makes the
        // whole document invalid.
        if (at != in.size()) throw Refused{"content after the property list"};
        return root;
    }

private:
    struct Tag {
        std::string_view name;
        bool empty = false;  // <name/>
    };

    // An array or dictionary still open, with what it has gathered so far.
    struct Open {
        bool isDictionary = false;
        DefaultsValue::Array array;
        DefaultsValue::Dictionary dictionary;
        // Holds a value only between a key element and the value that belongs to it; never set for
        // an array.
        std::optional<std::string> key;
    };

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void skipSpace() {
        while (at < in.size() && isSpace(in[at])) ++at;
    }

    // Moves `at` just past the next `marker`, or refuses when there is none up to the end of the
    // document.
    void skipPast(std::string_view marker) {
        const auto found = in.find(marker, at);
        if (found == std::string_view::npos) throw Refused{"unterminated markup"};
        at = found + marker.size();
    }

    // White space and comments; the document type only before the first element, and never with
    // an internal subset (which could declare entities).
    void skipMisc(bool prolog) {
        for (;;) {
            skipSpace();
            const std::string_view rest = in.substr(at);
            if (rest.starts_with("<!--")) {
                // Stepping over the opening first keeps its own dashes from counting as the end:
                // in <!--> the search would otherwise find --> at once.
                at += 4;
                skipPast("-->");
            } else if (prolog && rest.starts_with("<!DOCTYPE")) {
                const auto close = in.find('>', at);
                if (close == std::string_view::npos) throw Refused{"unterminated markup"};
                // Declarations in a subset close with their own '>' after the bracket, so the
                // stretch up to the first '>' already shows the '['.
                if (in.substr(at, close - at).find('[') != std::string_view::npos)
                    throw Refused{"a document type with an internal subset"};
                at = close + 1;
            } else if (rest.starts_with("<?")) {
                throw Refused{"a processing instruction"};
            } else if (rest.starts_with("<!")) {
                throw Refused{"unexpected markup"};
            } else {
                return;
            }
        }
    }

    // Tests for an opening tag without moving `at`. The character after the name must end it, so
    // looking for plist does not match <plists>.
    bool peekTag(std::string_view name) const {
        const std::string_view rest = in.substr(at);
        if (!rest.starts_with('<') || !rest.substr(1).starts_with(name)) return false;
        const std::size_t after = 1 + name.size();
        return after < rest.size() && (isSpace(rest[after]) || rest[after] == '>' || rest[after] == '/');
    }

    // An opening tag at `at`; attributes are skipped (quotes respected).
    Tag readTag() {
        if (at >= in.size() || in[at] != '<') throw Refused{"expected a value"};
        std::size_t end = at + 1;
        // A closing tag stops this loop at once, because '/' is not a name character; the name is
        // then empty and the tag is refused below.
        while (end < in.size() && (std::isalnum(static_cast<unsigned char>(in[end])) || in[end] == '_' || in[end] == '-' ||
                                   in[end] == ':' || in[end] == '.'))
            ++end;
        Tag tag{in.substr(at + 1, end - at - 1)};
        if (tag.name.empty()) throw Refused{"expected a value"};
        // Holds the quote character that opened the current attribute value, or 0 outside one. A
        // '>' between quotes does not end the tag.
        char quote = 0;
        for (; end < in.size(); ++end) {
            const char c = in[end];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '<') {
                throw Refused{"a tag holds markup"};
            } else if (c == '>') {
                // A slash directly before the '>' marks an element without content, so no closing
                // tag is expected for it.
                tag.empty = in[end - 1] == '/';
                at = end + 1;
                return tag;
            }
        }
        throw Refused{"unterminated tag"};
    }

    // Consumes </name>, allowing white space before the '>'. Since the name is matched as a
    // prefix, the demand for '>' is what refuses </arrays> where </array> is due.
    void expectClosing(std::string_view name) {
        const std::string_view rest = in.substr(at);
        if (!rest.starts_with("</") || !rest.substr(2).starts_with(name)) throw Refused{"mismatched closing tag"};
        at += 2 + name.size();
        skipSpace();
        if (at >= in.size() || in[at] != '>') throw Refused{"mismatched closing tag"};
        ++at;
    }

    // Character data up to the element's closing tag, entities and CDATA resolved, comments left out.
    std::string readText(std::string_view name) {
        std::string out;
        for (;;) {
            // Text runs up to the next '<' or '&'. Both are ASCII, so a cut there never splits a
            // valid UTF-8 sequence.
            const auto next = in.find_first_of("<&", at);
            if (next == std::string_view::npos) throw Refused{"unterminated element"};
            appendText(out, in.substr(at, next - at));
            at = next;
            const std::string_view rest = in.substr(at);
            if (rest.starts_with('&')) {
                readEntity(out);
            } else if (rest.starts_with("<![CDATA[")) {
                at += 9;
                const auto end = in.find("]]>", at);
                if (end == std::string_view::npos) throw Refused{"unterminated markup"};
                // CDATA content is copied without resolving entities, so &amp; inside it stays
                // five characters.
                appendText(out, in.substr(at, end - at));
                at = end + 3;
            } else if (rest.starts_with("<!--")) {
                at += 4;
                skipPast("-->");
            } else {
                // Any other markup has to be this element's own closing tag, which means that a
                // nested element in a text is refused.
                expectClosing(name);
                spend(out.size());
                return out;
            }
        }
    }

    // Bytes as text: UTF-8 as it stands, any byte that is not part of UTF-8 taken as Latin-1, so
    // that a document from a careless writer still reads and can be written again.
    static void appendText(std::string& out, std::string_view raw) {
        for (std::size_t i = 0; i < raw.size();) {
            const auto lead = static_cast<std::uint8_t>(raw[i]);
            std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
            // The lead byte only suggests a length; codePoints decides whether the sequence is
            // valid. A lone E9 at the end of a text suggests three bytes, fails here and is
            // written as C3 A9 by the last branch.
            if (length > 1 && raw.size() - i >= length && codePoints(raw.substr(i, length))) {
                out.append(raw.substr(i, length));
                i += length;
            } else if (length == 1) {
                out += raw[i++];
            } else {
                appendUTF8(out, lead);
                // Advances by one byte only, so the bytes after a stray one get their own chance
                // to form a sequence.
                ++i;
            }
        }
    }

    // Resolves the five predefined entities and numeric references, leaving `at` after the
    // semicolon. Each yields a single character, so entities cannot multiply the size of a text.
    void readEntity(std::string& out) {
        const auto end = in.find(';', at);
        // Twelve characters cover the longest plain form, as in &#x10FFFF; where the semicolon is
        // nine places after the ampersand.
        if (end == std::string_view::npos || end - at > 12) throw Refused{"a bad entity"};
        const std::string_view name = in.substr(at + 1, end - at - 1);
        at = end + 1;
        if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "amp") out += '&';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.starts_with('#') && name.size() > 1) {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            // The stop position must be the end of the digits, which refuses trailing characters;
            // a number too large for 32 bits comes back as an error.
            const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size() || code > 0x10FFFF)
                throw Refused{"a bad character reference"};
            appendUTF8(out, code);
        } else {
            throw Refused{"an unknown entity"};
        }
    }

    static std::string_view trimmed(std::string_view text) {
        while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
        while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
        return text;
    }

    // Takes sign and 0x prefix off by hand, since from_chars accepts neither a plus nor a base
    // prefix, and reads the rest as an unsigned magnitude. "-0x10" becomes base 16, magnitude 16,
    // value -16.
    static DefaultsValue integer(std::string_view text) {
        text = trimmed(text);
        bool negative = false;
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        int base = 10;
        if (text.starts_with("0x") || text.starts_with("0X")) base = 16, text.remove_prefix(2);
        std::uint64_t magnitude = 0;
        const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
        if (text.empty() || error != std::errc() || stop != text.data() + text.size()) throw Refused{"a bad integer"};
        if (negative) {
            // The negative range reaches one further than the positive one, so a magnitude of
            // exactly 2^63 is allowed.
            if (magnitude > std::uint64_t{1} << 63) throw Refused{"an integer out of range"};
            // Negates in unsigned arithmetic, where wrapping is defined. For 2^63 the result has
            // the bits of the smallest signed value, which the signed type could not reach by
            // negating a positive number.
            return DefaultsValue(static_cast<std::int64_t>(0 - magnitude));
        }
        // Values above the signed range stay unsigned, as the binary form keeps them.
        if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return DefaultsValue(DefaultsValue::Unsigned{magnitude});
        return DefaultsValue(static_cast<std::int64_t>(magnitude));
    }

    // Checks the words for not-a-number and infinity first, in any letter case, and leaves the
    // other texts to from_chars, which must use up the whole text.
    static DefaultsValue real(std::string_view text) {
        text = trimmed(text);
        std::string lower;
        for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "nan") return DefaultsValue(std::numeric_limits<double>::quiet_NaN());
        if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity")
            return DefaultsValue(std::numeric_limits<double>::infinity());
        if (lower == "-inf" || lower == "-infinity") return DefaultsValue(-std::numeric_limits<double>::infinity());
        // from_chars does not accept a leading plus.
        if (text.starts_with('+')) text.remove_prefix(1);
        double value = 0;
        const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || stop != text.data() + text.size() ||
            (error != std::errc() && error != std::errc::result_out_of_range))
            throw Refused{"a bad real"};
        return DefaultsValue(value);
    }

    // Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
    static std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
        // Counts years from March, so that a leap day falls at the end of its year and January and
        // February belong to the year before.
        year -= month <= 2;
        // Rounds down for negative years as well: year -1 gives era -1 and yearOfEra 399, keeping
        // yearOfEra within 0 to 399.
        const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
        const auto yearOfEra = static_cast<unsigned>(year - era * 400);
        // March becomes month 0 and February month 11; the 153/5 term adds up the 31 and 30 day
        // months. 1 January is month 10, (153 * 10 + 2) / 5 = 306.
        const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        // An era of 400 years has 146097 days, and 719468 moves the origin to 1970. For 2001-01-01
        // the year counts as 2000, era 5, day 306: 730485 + 306 - 719468 = 11323, the constant
        // used in date().
        return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
    }

    // "YYYY-MM-DDTHH:MM:SSZ" (the year may be longer or signed, the seconds may carry a fraction).
    static DefaultsValue date(std::string_view text) {
        text = trimmed(text);
        const auto bad = [] { return Refused{"a bad date"}; };
        bool negative = false;
        // The sign goes first, as the search for the dash after the year would otherwise stop at a
        // leading minus.
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        const auto dash = text.find('-');
        // Allows four to nine year digits, which keeps the later arithmetic in seconds far inside
        // 64 bits.
        if (dash == std::string_view::npos || dash < 4 || dash > 9) throw bad();
        std::int64_t year = 0;
        if (std::from_chars(text.data(), text.data() + dash, year).ptr != text.data() + dash) throw bad();
        if (negative) year = -year;
        // Leaves the dash in place, because field() expects each separator in front of its number.
        text.remove_prefix(dash);
        // Takes one separator and exactly two digits off the front of `text`, with the value
        // within low and high. Stopping short of the third character, as for "-1T", is a bad date.
        auto field = [&](char before, unsigned& value, unsigned low, unsigned high) {
            if (text.size() < 3 || text[0] != before) throw bad();
            if (std::from_chars(text.data() + 1, text.data() + 3, value).ptr != text.data() + 3 || value < low ||
                value > high)
                throw bad();
            text.remove_prefix(3);
        };
        unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
        field('-', month, 1, 12);
        field('-', day, 1, 31);
        field('T', hour, 0, 23);
        field(':', minute, 0, 59);
        // Second 60 is let through for leap seconds and simply added, so it gives the same value
        // as second 0 of the next minute.
        field(':', second, 0, 60);
        double fraction = 0;
        if (text.starts_with('.')) {
            const auto zone = text.find('Z');
            // Position 1 would mean a point with no digit before the Z.
            if (zone == std::string_view::npos || zone < 2) throw bad();
            // The point is still in front, so ".25" becomes "0.25" before it is parsed.
            const std::string digits = "0" + std::string(text.substr(0, zone));
            if (std::from_chars(digits.data(), digits.data() + digits.size(), fraction).ptr != digits.data() + digits.size())
                throw bad();
            text.remove_prefix(zone);
        }
        if (text != "Z") throw bad();
        constexpr std::int64_t daysTo2001 = 11323;  // 1970-01-01 to 2001-01-01
        const std::int64_t seconds = (daysFromCivil(year, month, day) - daysTo2001) * 86400 + hour * 3600 + minute * 60 + second;
        // The fraction is added also to negative counts: 2000-12-31T23:59:59.5Z is -1 + 0.5 =
        // -0.5, half a second before 2001 begins.
        return DefaultsValue(DefaultsValue::Date{static_cast<double>(seconds) + fraction});
    }

    // Decodes base64, skipping white space between characters. Six bits enter per character and a
    // byte leaves whenever eight are waiting: "TQ==" brings 010011 and 010000, gives 0x4D and
    // drops the four bits left over.
    static DefaultsValue data(std::string_view text) {
        DefaultsValue::Data out;
        std::uint32_t buffer = 0;
        int bits = 0, padding = 0;
        for (char c : text) {
            int sextet;
            if (c >= 'A' && c <= 'Z') sextet = c - 'A';
            else if (c >= 'a' && c <= 'z') sextet = c - 'a' + 26;
            else if (c >= '0' && c <= '9') sextet = c - '0' + 52;
            else if (c == '+') sextet = 62;
            else if (c == '/') sextet = 63;
            else if (c == '=') { ++padding; continue; }
            else if (isSpace(c)) continue;
            else throw Refused{"bad data"};
            // Once an '=' has been seen, only more of them or white space may follow.
            if (padding) throw Refused{"bad data"};
            buffer = (buffer << 6) | static_cast<std::uint32_t>(sextet);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                // Only the low `bits` bits are still unread; bytes already written stay above them
                // until shifted out, and the mask cuts them off.
                out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
            }
        }
        return DefaultsValue(std::move(out));
    }

    // One value at `at` and everything inside it.
    DefaultsValue readValue() {
        // The containers around the current position, innermost last. Each pass of the loop either
        // opens a container, stores a key, or finishes one value and hands it to the innermost
        // container.
        std::vector<Open> open;
        for (;;) {
            skipMisc(false);
            std::optional<DefaultsValue> done;
            if (!open.empty() && in.substr(at).starts_with("</")) {
                Open& top = open.back();
                expectClosing(top.isDictionary ? "dict" : "array");
                if (top.key) throw Refused{"a key without a value"};
                // The contents must be moved out before pop_back, which destroys the entry that
                // `top` refers to.
                done = top.isDictionary ? DefaultsValue(std::move(top.dictionary)) : DefaultsValue(std::move(top.array));
                open.pop_back();
            } else {
                const Tag tag = readTag();
                if (tag.name == "key") {
                    // Two keys in a row are refused here, a key at the end of a dictionary at its
                    // closing tag above.
                    if (open.empty() || !open.back().isDictionary || open.back().key) throw Refused{"a key out of place"};
                    open.back().key = tag.empty ? std::string() : readText("key");
                    spend(0);
                    continue;
                }
                if (!open.empty() && open.back().isDictionary && !open.back().key) throw Refused{"a value without a key"};
                spend(0);
                if (tag.name == "dict" || tag.name == "array") {
                    const bool isDictionary = tag.name == "dict";
                    if (tag.empty) {
                        done = isDictionary ? DefaultsValue(DefaultsValue::Dictionary{}) : DefaultsValue(DefaultsValue::Array{});
                    } else {
                        // The stack size is the nesting depth, so this corresponds to the depth
                        // check in BinaryReader::object.
                        if (static_cast<int>(open.size()) >= maxDepth) throw Refused{"nested too deeply"};
                        open.push_back(Open{isDictionary, {}, {}, std::nullopt});
                        // An open container is not a value yet; it reaches its parent only when
                        // its closing tag is read.
                        continue;
                    }
                } else if (tag.name == "true" || tag.name == "false") {
                    // <true></true> is accepted like <true/>, but nothing may stand between the
                    // two tags.
                    if (!tag.empty) expectClosing(tag.name);
                    done = DefaultsValue(tag.name == "true");
                } else {
                    const std::string text = tag.empty ? std::string() : readText(tag.name);
                    if (tag.name == "string") done = DefaultsValue(text);
                    else if (tag.name == "integer") done = integer(text);
                    else if (tag.name == "real") done = real(text);
                    else if (tag.name == "date") done = date(text);
                    else if (tag.name == "data") done = data(text);
                    else throw Refused{"an unknown element"};
                }
            }
            // With no container around it, the finished value is the root.
            if (open.empty()) return std::move(*done);
            Open& parent = open.back();
            if (parent.isDictionary) {
                // A later value replaces an earlier one under the same key, as in the binary
                // reader. The reset then lets the next key in.
                parent.dictionary.insert_or_assign(std::move(*parent.key), std::move(*done));
                parent.key.reset();
            } else {
                parent.array.push_back(std::move(*done));
            }
        }
    }

    // Needs no bound on expansion like the binary reader's: nothing can be shared by reference
    // here, so a value exists only where the document spells it out.
    void spend(std::uint64_t bytes) {
        if (++values > maxValues) throw Refused{"too many values"};
        if (bytes > maxBytes - payload) throw Refused{"too large"};
        payload += static_cast<std::size_t>(bytes);
    }

    std::string_view in;
    std::size_t at = 0;
    std::size_t values = 0, payload = 0;
};

// --- Binary writing ----------------------------------------------------------------------------

unsigned widthFor(std::uint64_t largest) {
    unsigned width = 1;
    while (width < 8 && (largest >> (8 * width)) != 0) ++width;
    return width;
}

// Writes one tree per instance. `objects` is never cleared and the root is assumed to be object 0,
// so a second write on the same instance would still name the first root; encodeBinary makes a new
// writer each time.
class BinaryWriter {
public:
    std::string write(const DefaultsValue& root) {
        // Must run first, since the reference width is known only when all objects are numbered.
        // It adds at least the root, so count - 1 below cannot wrap.
        flatten(root, 0);
        const std::uint64_t count = objects.size();
        const unsigned refSize = widthFor(count - 1);
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects.size());
        for (const auto& object : objects) {
            // An offset is the output length just before the object is added, so the first one is
            // 8, right after the header.
            offsets.push_back(out.size());
            out += object.head;
            for (std::uint64_t ref : object.refs) put(out, ref, refSize);
        }
        const std::uint64_t tableOffset = out.size();
        // The table starts after all objects, so a width that holds its position holds their
        // offsets too.
        const unsigned offsetSize = widthFor(tableOffset);
        for (std::uint64_t offset : offsets) put(out, offset, offsetSize);
        // Starts the 32-byte trailer: six zero bytes, two widths and three eight-byte numbers, in
        // the order BinaryReader::read expects. A tree of just `true` comes to 8 + 1 + 1 + 32 = 42
        // bytes.
        out.append(6, '\0');
        out += static_cast<char>(offsetSize);
        out += static_cast<char>(refSize);
        put(out, count, 8);
        // The root's number, 0 because flatten takes its slot before visiting anything below it.
        put(out, 0, 8);
        put(out, tableOffset, 8);
        return out;
    }

private:
    struct Object {
        std::string head;                 // marker, length and inline payload
        std::vector<std::uint64_t> refs;  // references that follow the head
    };

    // Appends the low `width` bytes of `value`, highest first, the counterpart of
    // BinaryReader::number.
    static void put(std::string& out, std::uint64_t value, unsigned width) {
        for (unsigned k = width; k-- > 0;) out += static_cast<char>((value >> (8 * k)) & 0xFF);
    }

    // Counterpart of BinaryReader::count. A length up to 14 goes into the marker; otherwise the
    // low half is 15 and an integer follows, so 300 with kind 0x50 gives 5F 11 01 2C.
    static void marker(std::string& out, std::uint8_t kind, std::uint64_t length) {
        if (length < 15) {
            out += static_cast<char>(kind | length);
            return;
        }
        out += static_cast<char>(kind | 0x0F);
        const unsigned width = widthFor(length);
        // Integers come only in 1, 2, 4 or 8 bytes, so widths in between are rounded up: a length
        // of 70000 needs three bytes and is written in four.
        const unsigned power = width <= 1 ? 0 : width <= 2 ? 1 : width <= 4 ? 2 : 3;
        out += static_cast<char>(0x10 | power);
        put(out, length, 1u << power);
    }

    // Writes ASCII text byte for byte and other text as UTF-16, so one character over 0x7F makes
    // the whole text take two bytes per unit. An empty text counts as ASCII.
    static std::string textHead(std::string_view text) {
        std::string head;
        if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; })) {
            marker(head, 0x50, text.size());
            head += text;
            return head;
        }
        auto points = codePoints(text);
        if (!points) throw Refused{"a text is not UTF-8"};
        std::vector<std::uint16_t> units;
        for (std::uint32_t code : *points) {
            if (code >= 0x10000) {
                // Splits a code above 0xFFFF into a pair: 0x1F600 less 0x10000 is 0xF600, which
                // gives D83D and DE00.
                code -= 0x10000;
                units.push_back(static_cast<std::uint16_t>(0xD800 + (code >> 10)));
                units.push_back(static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)));
            } else {
                // A surrogate that codePoints let through goes out as a single unit, the reverse
                // of what the reader does with an unpaired one.
                units.push_back(static_cast<std::uint16_t>(code));
            }
        }
        // The length counts UTF-16 units, not bytes or characters; a pair counts as two.
        marker(head, 0x60, units.size());
        for (std::uint16_t unit : units) put(head, unit, 2);
        return head;
    }

    // Adds `value` and everything under it; gives its object number.
    std::uint64_t flatten(const DefaultsValue& value, int depth) {
        if (depth > maxDepth) throw Refused{"nested too deeply"};
        const std::uint64_t index = objects.size();
        // Reserves the number before the children are added, so a parent comes before what it
        // holds and the root gets 0.
        objects.emplace_back();
        // Filled apart from `objects`, because the recursive calls grow that vector and a
        // reference into it could be left dangling.
        Object made;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, bool>) {
                    made.head += static_cast<char>(v ? 0x09 : 0x08);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    // Negative numbers take all eight bytes, as the format reads them signed only there.
                    const auto bits = static_cast<std::uint64_t>(v);
                    // Three-byte widths round up to four in the next line. 200 is written as 10 C8
                    // and -1 as 13 with eight FF bytes.
                    const unsigned width = v < 0 ? 8 : widthFor(bits);
                    const unsigned power = width <= 1 ? 0 : width <= 2 ? 1 : width <= 4 ? 2 : 3;
                    made.head += static_cast<char>(0x10 | power);
                    put(made.head, bits, 1u << power);
                } else if constexpr (std::is_same_v<T, DefaultsValue::Unsigned>) {
                    // Sixteen bytes, the high eight zero: the form readers take as unsigned.
                    made.head += static_cast<char>(0x14);
                    // The reader sees sixteen bytes with a low half above the signed range and
                    // restores an Unsigned value.
                    put(made.head, 0, 8);
                    put(made.head, v.value, 8);
                } else if constexpr (std::is_same_v<T, double>) {
                    made.head += static_cast<char>(0x23);
                    put(made.head, std::bit_cast<std::uint64_t>(v), 8);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    made.head = textHead(v);
                } else if constexpr (std::is_same_v<T, DefaultsValue::Data>) {
                    marker(made.head, 0x40, v.size());
                    made.head.append(reinterpret_cast<const char*>(v.data()), v.size());
                } else if constexpr (std::is_same_v<T, DefaultsValue::Date>) {
                    made.head += static_cast<char>(0x33);
                    put(made.head, std::bit_cast<std::uint64_t>(v.secondsSince2001), 8);
                } else if constexpr (std::is_same_v<T, DefaultsValue::Array>) {
                    marker(made.head, 0xA0, v.size());
                    for (const auto& element : v) made.refs.push_back(flatten(element, depth + 1));
                } else {
                    marker(made.head, 0xD0, v.size());
                    std::vector<std::uint64_t> keys;
                    for (const auto& [key, element] : v) {
                        // The key's number is the size before it is added, so this has to come
                        // before the push_back.
                        keys.push_back(objects.size());
                        objects.push_back(Object{textHead(key), {}});
                    }
                    // A second pass over the same unchanged dictionary, so values come in the
                    // order of the keys and the two halves of the reference list match up.
                    for (const auto& [key, element] : v) made.refs.push_back(flatten(element, depth + 1));
                    // Puts the key references in front, as BinaryReader reads them: all keys, then
                    // all values.
                    made.refs.insert(made.refs.begin(), keys.begin(), keys.end());
                }
            },
            value.value);
        // Looked up by index, since the vector may have moved while the children were added.
        objects[static_cast<std::size_t>(index)] = std::move(made);
        return index;
    }

    // Position in this vector is the object number that references use.
    std::vector<Object> objects;
};

} // namespace

std::expected<DefaultsValue, std::string> decode(std::string_view bytes) {
    // Applies to both forms before any reading starts.
    if (bytes.size() > maxBytes) return std::unexpected("too large");
    try {
        // The prefix leaves the last version digit open; whatever does not start with it is read
        // as XML.
        if (bytes.starts_with("bplist0")) return BinaryReader(bytes).read();
        return XMLReader(bytes).read();
    } catch (const Refused& refused) {
        return std::unexpected(refused.why);
    } catch (const std::bad_alloc&) {
        // A document within the size limit can still ask for more memory than there is; that is
        // reported like any other refusal instead of reaching the caller as an exception.
        return std::unexpected("too large");
    }
}

// Fails with an error text when the tree is nested deeper than maxDepth or when a text or key is
// not UTF-8.
std::expected<std::string, std::string> encodeBinary(const DefaultsValue& value) {
    try {
        return BinaryWriter().write(value);
    } catch (const Refused& refused) {
        return std::unexpected(refused.why);
    }
}

} // namespace trelis::PropertyList
