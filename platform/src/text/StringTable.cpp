#include "platform/text/StringTable.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <system_error>

namespace trelis {

namespace {

// The macro checks neither range nor buffer, so `code` must be a valid Unicode scalar value.
// `quoted` ensures this by rejecting unpaired surrogates, and a joined pair reaches at most
// 0x10FFFF.
void appendUTF8(std::string& out, std::uint32_t code) {
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(code));
    out.append(bytes, static_cast<std::size_t>(length));
}

// A single forward pass over a view, so the text must outlive the reader. Code that steps over a
// newline also has to bump `line`, or later errors name the wrong place.
class Reader {
public:
    explicit Reader(std::string_view text) : text(text) {}

    // End of input is accepted only where a key could start, so empty text gives an empty table.
    // Entries read before a fault stay in `into`; `parse` discards them with its table.
    std::expected<void, StringTableError> entries(std::map<std::string, std::string, std::less<>>& into) {
        while (true) {
            if (auto fault = skipSpace()) return std::unexpected(*fault);
            if (at == text.size()) return {};
            auto key = quoted();
            if (!key) return std::unexpected(key.error());
            if (auto fault = skipSpace()) return std::unexpected(*fault);
            if (!take('=')) return std::unexpected(error("expected '=' after the key"));
            if (auto fault = skipSpace()) return std::unexpected(*fault);
            auto value = quoted();
            if (!value) return std::unexpected(value.error());
            if (auto fault = skipSpace()) return std::unexpected(*fault);
            if (!take(';')) return std::unexpected(error("expected ';' after the value"));
            // A later entry for the same key wins, as the platform's reader has it.
            into.insert_or_assign(std::move(*key), std::move(*value));
        }
    }

private:
    StringTableError error(std::string message) const { return {line, std::move(message)}; }

    // Moves on only when the character matches, so a failed call leaves the position untouched.
    bool take(char wanted) {
        if (at < text.size() && text[at] == wanted) {
            ++at;
            return true;
        }
        return false;
    }

    // An empty result means the cursor is at a token or at the end; the callers tell which. The
    // one possible fault is an unclosed block comment, reported at the line where it opened. A
    // line comment stops before its newline, so the first branch counts it.
    std::optional<StringTableError> skipSpace() {
        while (at < text.size()) {
            const char c = text[at];
            if (c == '\n') {
                ++line;
                ++at;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++at;
            } else if (text.substr(at, 2) == "//") {
                while (at < text.size() && text[at] != '\n') ++at;
            } else if (text.substr(at, 2) == "/*") {
                const std::size_t start = line;
                at += 2;
                while (at < text.size() && text.substr(at, 2) != "*/") {
                    if (text[at] == '\n') ++line;
                    ++at;
                }
                if (at >= text.size()) return StringTableError{start, "unterminated comment"};
                at += 2;
            } else if (at == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") {
                at += 3;  // a byte-order mark
            } else {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Consumes all four digits or none. Each digit shifts the value by four bits, so `00E9` goes
    // 0, 0, 0xE, 0xE9.
    std::optional<std::uint32_t> hex4() {
        if (at + 4 > text.size()) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[at + static_cast<std::size_t>(i)];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return std::nullopt;
        }
        at += 4;
        return value;
    }

    // Returns the decoded contents without the quotes. Raw newlines are allowed inside, and bytes
    // outside escapes are copied unchanged.
    std::expected<std::string, StringTableError> quoted() {
        if (!take('"')) return std::unexpected(error("expected a quoted string"));
        // Kept because `line` moves on with newlines in the string; an unterminated string is
        // reported where it began.
        const std::size_t start = line;
        std::string out;
        while (true) {
            if (at >= text.size()) return std::unexpected(StringTableError{start, "unterminated string"});
            const char c = text[at++];
            if (c == '"') return out;
            if (c == '\n') ++line;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= text.size()) return std::unexpected(StringTableError{start, "unterminated string"});
            const char escaped = text[at++];
            switch (escaped) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'u':
            case 'U': {
                auto unit = hex4();
                if (!unit) return std::unexpected(error("\\u needs four hexadecimal digits"));
                std::uint32_t code = *unit;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    // A high surrogate joins the low one that must follow.
                    if (text.substr(at, 2) != "\\u" && text.substr(at, 2) != "\\U")
                        return std::unexpected(error("a lone surrogate"));
                    at += 2;
                    auto low = hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::unexpected(error("a lone surrogate"));
                    code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    // A low half is valid only right after a high one, where the branch above has
                    // already consumed it.
                    return std::unexpected(error("a lone surrogate"));
                }
                appendUTF8(out, code);
                break;
            }
            default: return std::unexpected(error(std::string("unknown escape \\") + escaped));
            }
        }
    }

    std::string_view text;
    std::size_t at = 0;
    std::size_t line = 1;
};

} // namespace

std::expected<StringTable, StringTableError> StringTable::parse(std::string_view text) {
    StringTable table;
    auto read = Reader(text).entries(table.entries);
    if (!read) return std::unexpected(read.error());
    return table;
}

// The first size check refuses a large file before memory is reserved for it. A file of exactly
// `largestFile` bytes is accepted.
std::expected<StringTable, StringTableError> StringTable::load(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::unexpected(StringTableError{0, "cannot read " + file.string() + ": " + error.message()});
    if (size > largestFile) return std::unexpected(StringTableError{0, "the table is larger than 4 MiB"});
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(StringTableError{0, "cannot open " + file.string()});
    std::string text;
    text.reserve(size);
    // Counted as read, so a file that grew since the size check is still refused.
    char chunk[65536];
    // A short last read sets the stream's fail state but still delivers bytes, hence the `gcount`
    // test. A file of 70000 bytes gives 65536, then 4464, then 0, which ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (text.size() > largestFile) return std::unexpected(StringTableError{0, "the table is larger than 4 MiB"});
    }
    return parse(text);
}

// The map's transparent comparator lets the view be searched without building a string first. An
// entry with an empty value counts as found.
std::string StringTable::operator()(std::string_view english) const {
    if (auto found = entries.find(english); found != entries.end()) return found->second;
    return std::string(english);
}

} // namespace trelis
