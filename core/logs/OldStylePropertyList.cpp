/*
 * Parses a property list by recursive descent into a tree that owns its strings and bytes. One
 * cursor moves forward through the text: the value's first character picks the dictionary, array,
 * data or string reader, and the containers call back for their items one level deeper. A failure
 * at any level is passed straight up, so the caller gets the whole list or none.
 */
#include "core/logs/OldStylePropertyList.h"

#include "core/model/PlainText.h"

#include <utility>

namespace trelis {

namespace {

// The slash is in this set and comments are looked for only between tokens, so `a//b` is one
// string, while `//` at the start of a token opens a comment.
bool isUnquotedCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Three bytes are enough, since the caller passes at most four hex digits. 0xE9 becomes C3 A9.
void appendUTF8(std::string& out, std::uint32_t scalar) {
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

// The methods share `at` and leave it just past what they consumed. After a failure it may stand
// anywhere, so the reader must not be used again.
class Reader {
public:
    explicit Reader(std::string_view text) : text(text) {}

    std::optional<OldStylePropertyList> document() {
        auto value = read(0);
        if (!value || !skipBlank() || at != text.size()) return std::nullopt;
        return value;
    }

private:
    std::string_view text;
    std::size_t at = 0;

    // Skips white space and comments; false for a comment that never closes.
    bool skipBlank() {
        while (at < text.size()) {
            const char c = text[at];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++at;
            } else if (text.substr(at, 2) == "//") {
                const auto end = text.find('\n', at);
                // A line comment may also end with the text.
                at = end == std::string_view::npos ? text.size() : end + 1;
            } else if (text.substr(at, 2) == "/*") {
                const auto end = text.find("*/", at + 2);
                if (end == std::string_view::npos) return false;
                at = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // Blanks are consumed even when the character does not match, which is harmless to a caller
    // that then tries another one.
    bool take(char c) {
        if (!skipBlank() || at >= text.size() || text[at] != c) return false;
        ++at;
        return true;
    }

    std::optional<OldStylePropertyList> read(int depth) {
        // The outermost value has depth 0, so a value at depth 64 is refused. This bounds the
        // recursion, however many brackets the input opens.
        if (depth >= OldStylePropertyList::maxDepth || !skipBlank() || at >= text.size()) return std::nullopt;
        const char c = text[at];
        if (c == '{') return dictionary(depth);
        if (c == '(') return array(depth);
        if (c == '<') return data();
        // `this->` is needed because the new variable hides the method of the same name.
        auto string = this->string();
        if (!string) return std::nullopt;
        OldStylePropertyList value;
        value.text = std::move(*string);
        return value;
    }

    std::optional<std::string> string() {
        if (!skipBlank() || at >= text.size()) return std::nullopt;
        if (text[at] == '"' || text[at] == '\'') return quoted(text[at]);
        const auto start = at;
        while (at < text.size() && isUnquotedCharacter(text[at])) ++at;
        // An empty run means a character that can't start a value, such as `)` or `=`. An empty
        // string has to be quoted.
        if (at == start) return std::nullopt;
        return std::string(text.substr(start, at - start));
    }

    std::optional<std::string> quoted(char quote) {
        // Steps over the opening quote. The other kind of quote is an ordinary character inside.
        ++at;
        std::string out;
        while (at < text.size() && text[at] != quote) {
            if (text[at] != '\\') {
                out += text[at++];
                continue;
            }
            if (++at >= text.size()) return std::nullopt;
            const char e = text[at++];
            switch (e) {
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'v': out += '\v'; break;
            case 'U': {
                std::uint32_t scalar = 0;
                int count = 0;
                // One to four hex digits are taken, stopping early at anything else: `\U41g` gives
                // "A" and then "g".
                while (count < 4 && at < text.size() && hexValue(text[at]) >= 0) {
                    scalar = scalar * 16 + static_cast<std::uint32_t>(hexValue(text[at++]));
                    ++count;
                }
                if (count == 0) return std::nullopt;
                // A lone surrogate names no character.
                appendUTF8(out, scalar >= 0xD800 && scalar <= 0xDFFF ? 0xFFFD : scalar);
                break;
            }
            default:
                // One to three octal digits make one byte: `\101` is 65, "A". A larger value keeps
                // its low eight bits.
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    for (int i = 0; i < 2 && at < text.size() && text[at] >= '0' && text[at] <= '7'; ++i)
                        value = value * 8 + (text[at++] - '0');
                    out += static_cast<char>(value & 0xFF);
                } else {
                    // Any other escaped character stands for itself, which is how a quote or a
                    // backslash gets into the string.
                    out += e;
                }
            }
        }
        // The loop ends at the closing quote or at the end of the text; the latter means the
        // string never closed.
        if (at >= text.size()) return std::nullopt;
        ++at;
        // Keys and values are text: bytes that are no UTF-8 make the list unreadable.
        if (!PlainText::isUTF8(out)) return std::nullopt;
        return out;
    }

    std::optional<OldStylePropertyList> data() {
        ++at;
        OldStylePropertyList value;
        value.kind = OldStylePropertyList::Kind::data;
        // The first digit of a pair waits here, -1 when none does. It outlives blanks, so `0 f`
        // reads as the byte 15.
        int high = -1;
        while (true) {
            if (!skipBlank() || at >= text.size()) return std::nullopt;
            const char c = text[at++];
            if (c == '>') break;
            const int nibble = hexValue(c);
            if (nibble < 0) return std::nullopt;
            if (high < 0) {
                high = nibble;
            } else {
                value.bytes.push_back(static_cast<std::uint8_t>(high * 16 + nibble));
                high = -1;
            }
        }
        // An odd number of digits leaves half a byte, which is refused.
        if (high >= 0) return std::nullopt;
        return value;
    }

    std::optional<OldStylePropertyList> array(int depth) {
        ++at;
        OldStylePropertyList value;
        value.kind = OldStylePropertyList::Kind::array;
        if (take(')')) return value;
        while (true) {
            auto item = read(depth + 1);
            if (!item) return std::nullopt;
            value.items.push_back(std::move(*item));
            if (take(')')) return value;
            if (!take(',')) return std::nullopt;
            // Only one comma may trail: in `(a,,b)` the next read finds no value and the list
            // fails.
            if (take(')')) return value;  // a comma after the last item
        }
    }

    std::optional<OldStylePropertyList> dictionary(int depth) {
        ++at;
        OldStylePropertyList value;
        value.kind = OldStylePropertyList::Kind::dictionary;
        // Each entry needs its `;`, the last one included.
        while (!take('}')) {
            auto key = string();
            if (!key || !take('=')) return std::nullopt;
            auto item = read(depth + 1);
            if (!item || !take(';')) return std::nullopt;
            // Key and value are added together once the entry is complete, so `keys[i]` always
            // names `items[i]`. Repeated keys are all kept.
            value.keys.push_back(std::move(*key));
            value.items.push_back(std::move(*item));
        }
        return value;
    }
};

} // namespace

std::optional<OldStylePropertyList> OldStylePropertyList::parse(std::string_view text) {
    return Reader(text).document();
}

// The pointer leads into this value's own `items` and lasts only as long as they stay unchanged.
const OldStylePropertyList* OldStylePropertyList::value(std::string_view key) const {
    if (kind != Kind::dictionary) return nullptr;
    // Searching from the back lets the later entry win: `{a=1;a=2;}` gives "2". Testing before the
    // decrement keeps the unsigned index from wrapping.
    for (std::size_t i = keys.size(); i-- > 0;)
        if (keys[i] == key) return &items[i];
    return nullptr;
}

} // namespace trelis
