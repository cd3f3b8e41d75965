#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <bit>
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
    std::string why;
};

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
    points.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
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
        if (text.size() - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF) return std::nullopt;
        points.push_back(code);
        i += length;
    }
    return points;
}

// --- Binary reading ----------------------------------------------------------------------------

class BinaryReader {
public:
    explicit BinaryReader(std::string_view bytes) : in(bytes) {}

    DefaultsValue read() {
        constexpr std::size_t header = 8, trailer = 32;
        if (in.size() < header + trailer + 1) throw Refused{"too short for a binary property list"};
        const std::size_t end = in.size() - trailer;
        offsetSize = static_cast<std::uint8_t>(in[end + 6]);
        refSize = static_cast<std::uint8_t>(in[end + 7]);
        if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) throw Refused{"bad trailer"};
        objectCount = number(end + 8, 8);
        const std::uint64_t top = number(end + 16, 8);
        tableOffset = number(end + 24, 8);
        if (tableOffset < header + 1 || tableOffset > end) throw Refused{"offset table out of bounds"};
        if (objectCount == 0 || objectCount > (end - tableOffset) / offsetSize) throw Refused{"object count out of bounds"};
        if (top >= objectCount) throw Refused{"top object out of bounds"};
        return object(top, 0);
    }

private:
    std::uint64_t number(std::size_t at, unsigned width) const {
        std::uint64_t value = 0;
        for (unsigned k = 0; k < width; ++k) value = (value << 8) | static_cast<std::uint8_t>(in[at + k]);
        return value;
    }

    // Bytes [at, at + length) of the object area, or a refusal.
    void need(std::size_t at, std::uint64_t length) const {
        if (at > tableOffset || length > tableOffset - at) throw Refused{"object runs past its area"};
    }

    std::size_t offsetOf(std::uint64_t ref) const {
        if (ref >= objectCount) throw Refused{"object reference out of bounds"};
        const std::uint64_t offset = number(static_cast<std::size_t>(tableOffset + ref * offsetSize), offsetSize);
        if (offset < 8 || offset >= tableOffset) throw Refused{"object offset out of bounds"};
        return static_cast<std::size_t>(offset);
    }

    // The element count that follows a marker whose low four bits are `nibble`; `at` moves past it.
    std::uint64_t count(std::size_t& at, std::uint8_t nibble) const {
        if (nibble != 0x0F) return nibble;
        need(at, 1);
        const auto marker = static_cast<std::uint8_t>(in[at]);
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) throw Refused{"bad count"};
        const unsigned width = 1u << (marker & 0x0F);
        need(at + 1, width);
        const std::uint64_t value = number(at + 1, width);
        at += 1 + width;
        return value;
    }

    void spend(std::uint64_t bytes) {
        if (++values > maxValues) throw Refused{"too many values"};
        if (bytes > maxBytes - payload) throw Refused{"too large"};
        payload += static_cast<std::size_t>(bytes);
    }

    std::string text(std::size_t offset) {
        const auto marker = static_cast<std::uint8_t>(in[offset]);
        std::size_t at = offset + 1;
        const std::uint64_t length = count(at, marker & 0x0F);
        std::string out;
        if ((marker & 0xF0) == 0x50) {
            need(at, length);
            spend(length * 2);
            // Plain text is ASCII; stray high bytes are taken as Latin-1 rather than refused.
            for (std::size_t i = 0; i < length; ++i) appendUTF8(out, static_cast<std::uint8_t>(in[at + i]));
        } else if ((marker & 0xF0) == 0x60) {
            if (length > tableOffset / 2) throw Refused{"object runs past its area"};
            need(at, length * 2);
            spend(length * 3);
            for (std::size_t i = 0; i < length; ++i) {
                std::uint32_t unit = static_cast<std::uint32_t>(number(at + 2 * i, 2));
                if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
                    const auto low = static_cast<std::uint32_t>(number(at + 2 * (i + 1), 2));
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        ++i;
                    }
                }
                appendUTF8(out, unit);
            }
        } else {
            throw Refused{"a dictionary key is not text"};
        }
        return out;
    }

    DefaultsValue object(std::uint64_t ref, int depth) {
        const std::size_t offset = offsetOf(ref);
        const auto marker = static_cast<std::uint8_t>(in[offset]);
        const std::uint8_t nibble = marker & 0x0F;
        std::size_t at = offset + 1;
        switch (marker >> 4) {
        case 0x0:
            spend(0);
            if (marker == 0x08) return DefaultsValue(false);
            if (marker == 0x09) return DefaultsValue(true);
            throw Refused{"unsupported simple value"};
        case 0x1: {
            if (nibble > 4) throw Refused{"bad integer"};
            const unsigned width = 1u << nibble;
            need(at, width);
            spend(0);
            // Sixteen-byte integers carry the value in their low eight bytes.
            const std::uint64_t bits = number(at + (width > 8 ? width - 8 : 0), std::min(width, 8u));
            return DefaultsValue(static_cast<std::int64_t>(bits));
        }
        case 0x2:
        case 0x3: {
            if ((marker >> 4) == 0x3 ? nibble != 3 : (nibble != 2 && nibble != 3)) throw Refused{"bad real"};
            const unsigned width = 1u << nibble;
            need(at, width);
            spend(0);
            double real;
            if (width == 4) real = std::bit_cast<float>(static_cast<std::uint32_t>(number(at, 4)));
            else real = std::bit_cast<double>(number(at, 8));
            if ((marker >> 4) == 0x3) return DefaultsValue(DefaultsValue::Date{real});
            return DefaultsValue(real);
        }
        case 0x4: {
            const std::uint64_t length = count(at, nibble);
            need(at, length);
            spend(length);
            const auto* first = reinterpret_cast<const std::uint8_t*>(in.data() + at);
            return DefaultsValue(DefaultsValue::Data(first, first + length));
        }
        case 0x5:
        case 0x6:
            return DefaultsValue(text(offset));
        case 0xA: {
            if (depth >= maxDepth) throw Refused{"nested too deeply"};
            const std::uint64_t length = count(at, nibble);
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
            if (length > tableOffset / (2 * refSize)) throw Refused{"object runs past its area"};
            need(at, length * 2 * refSize);
            spend(0);
            DefaultsValue::Dictionary dictionary;
            for (std::uint64_t i = 0; i < length; ++i) {
                const std::size_t keyOffset = offsetOf(number(static_cast<std::size_t>(at + i * refSize), refSize));
                std::string key = text(keyOffset);
                DefaultsValue value =
                    object(number(static_cast<std::size_t>(at + (length + i) * refSize), refSize), depth + 1);
                dictionary.insert_or_assign(std::move(key), std::move(value));
            }
            return DefaultsValue(std::move(dictionary));
        }
        default:
            throw Refused{"unsupported object kind"};
        }
    }

    std::string_view in;
    unsigned offsetSize = 0, refSize = 0;
    std::uint64_t objectCount = 0, tableOffset = 0;
    std::size_t values = 0, payload = 0;
};

// --- XML reading -------------------------------------------------------------------------------

// Walks the tags of an XML document without building anything, so that nesting depth and element
// count are known before the parser (which recurses) sees it.
void checkXMLShape(std::string_view xml) {
    int depth = 0;
    std::size_t elements = 0;
    std::size_t at = 0;
    auto skipPast = [&](std::string_view marker) {
        const auto found = xml.find(marker, at);
        if (found == std::string_view::npos) throw Refused{"unterminated markup"};
        at = found + marker.size();
    };
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(at);
        if (rest.starts_with("<!--")) {
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("]]>");
        } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
            skipPast(">");
        } else {
            const bool closing = rest.starts_with("</");
            std::size_t nameStart = at + (closing ? 2 : 1);
            std::size_t nameEnd = nameStart;
            while (nameEnd < xml.size() && std::isalnum(static_cast<unsigned char>(xml[nameEnd]))) ++nameEnd;
            const std::string_view name = xml.substr(nameStart, nameEnd - nameStart);
            const auto close = xml.find('>', nameEnd);
            if (close == std::string_view::npos) throw Refused{"unterminated tag"};
            const bool container = name == "array" || name == "dict";
            if (closing) {
                if (container) --depth;
            } else {
                if (++elements > maxValues) throw Refused{"too many values"};
                if (container && xml[close - 1] != '/' && ++depth > maxDepth) throw Refused{"nested too deeply"};
            }
            at = close + 1;
        }
    }
}

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

class NodeReader {
public:
    DefaultsValue read(plist_t node, int depth) {
        if (!node || depth > maxDepth) throw Refused{"nested too deeply"};
        if (++values > maxValues) throw Refused{"too many values"};
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return DefaultsValue(flag != 0);
        }
        case PLIST_UINT: {
            std::uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            return DefaultsValue(static_cast<std::int64_t>(bits));
        }
        case PLIST_REAL: {
            double real = 0;
            plist_get_real_val(node, &real);
            return DefaultsValue(real);
        }
        case PLIST_STRING: {
            // With its length: a text may hold NUL, and the copying getter aborts on one.
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            spend(length);
            return DefaultsValue(text ? std::string(text, static_cast<std::size_t>(length)) : std::string());
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
            spend(length);
            return DefaultsValue(bytes ? DefaultsValue::Data(bytes, bytes + length) : DefaultsValue::Data());
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0, micro = 0;
            plist_get_date_val(node, &seconds, &micro);
            return DefaultsValue(DefaultsValue::Date{seconds + micro / 1e6});
        }
        case PLIST_ARRAY: {
            DefaultsValue::Array array;
            const std::uint32_t length = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < length; ++i) array.push_back(read(plist_array_get_item(node, i), depth + 1));
            return DefaultsValue(std::move(array));
        }
        case PLIST_DICT: {
            DefaultsValue::Dictionary dictionary;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            std::unique_ptr<void, decltype(&std::free)> ownedIter(iter, &std::free);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                std::unique_ptr<char, decltype(&std::free)> ownedKey(key, &std::free);
                if (!item) break;
                std::string name = key ? key : "";
                spend(name.size());
                dictionary.insert_or_assign(std::move(name), read(item, depth + 1));
            }
            return DefaultsValue(std::move(dictionary));
        }
        default:
            throw Refused{"unsupported value kind"};
        }
    }

private:
    void spend(std::uint64_t bytes) {
        if (bytes > maxBytes - payload) throw Refused{"too large"};
        payload += static_cast<std::size_t>(bytes);
    }

    std::size_t values = 0, payload = 0;
};

DefaultsValue readXML(std::string_view bytes) {
    checkXMLShape(bytes);
    plist_t root = nullptr;
    plist_from_xml(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    PlistPtr owned(root);
    if (!root) throw Refused{"not a property list"};
    NodeReader reader;
    return reader.read(root, 0);
}

// --- Binary writing ----------------------------------------------------------------------------

unsigned widthFor(std::uint64_t largest) {
    unsigned width = 1;
    while (width < 8 && (largest >> (8 * width)) != 0) ++width;
    return width;
}

class BinaryWriter {
public:
    std::string write(const DefaultsValue& root) {
        flatten(root, 0);
        const std::uint64_t count = objects.size();
        const unsigned refSize = widthFor(count - 1);
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects.size());
        for (const auto& object : objects) {
            offsets.push_back(out.size());
            out += object.head;
            for (std::uint64_t ref : object.refs) put(out, ref, refSize);
        }
        const std::uint64_t tableOffset = out.size();
        const unsigned offsetSize = widthFor(tableOffset);
        for (std::uint64_t offset : offsets) put(out, offset, offsetSize);
        out.append(6, '\0');
        out += static_cast<char>(offsetSize);
        out += static_cast<char>(refSize);
        put(out, count, 8);
        put(out, 0, 8);
        put(out, tableOffset, 8);
        return out;
    }

private:
    struct Object {
        std::string head;                 // marker, length and inline payload
        std::vector<std::uint64_t> refs;  // references that follow the head
    };

    static void put(std::string& out, std::uint64_t value, unsigned width) {
        for (unsigned k = width; k-- > 0;) out += static_cast<char>((value >> (8 * k)) & 0xFF);
    }

    static void marker(std::string& out, std::uint8_t kind, std::uint64_t length) {
        if (length < 15) {
            out += static_cast<char>(kind | length);
            return;
        }
        out += static_cast<char>(kind | 0x0F);
        const unsigned width = widthFor(length);
        const unsigned power = width <= 1 ? 0 : width <= 2 ? 1 : width <= 4 ? 2 : 3;
        out += static_cast<char>(0x10 | power);
        put(out, length, 1u << power);
    }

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
                code -= 0x10000;
                units.push_back(static_cast<std::uint16_t>(0xD800 + (code >> 10)));
                units.push_back(static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)));
            } else {
                units.push_back(static_cast<std::uint16_t>(code));
            }
        }
        marker(head, 0x60, units.size());
        for (std::uint16_t unit : units) put(head, unit, 2);
        return head;
    }

    // Adds `value` and everything under it; gives its object number.
    std::uint64_t flatten(const DefaultsValue& value, int depth) {
        if (depth > maxDepth) throw Refused{"nested too deeply"};
        const std::uint64_t index = objects.size();
        objects.emplace_back();
        Object made;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, bool>) {
                    made.head += static_cast<char>(v ? 0x09 : 0x08);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    // Negative numbers take all eight bytes, as the format reads them signed only there.
                    const auto bits = static_cast<std::uint64_t>(v);
                    const unsigned width = v < 0 ? 8 : widthFor(bits);
                    const unsigned power = width <= 1 ? 0 : width <= 2 ? 1 : width <= 4 ? 2 : 3;
                    made.head += static_cast<char>(0x10 | power);
                    put(made.head, bits, 1u << power);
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
                        keys.push_back(objects.size());
                        objects.push_back(Object{textHead(key), {}});
                    }
                    for (const auto& [key, element] : v) made.refs.push_back(flatten(element, depth + 1));
                    made.refs.insert(made.refs.begin(), keys.begin(), keys.end());
                }
            },
            value.value);
        objects[static_cast<std::size_t>(index)] = std::move(made);
        return index;
    }

    std::vector<Object> objects;
};

} // namespace

std::expected<DefaultsValue, std::string> decode(std::string_view bytes) {
    if (bytes.size() > maxBytes) return std::unexpected("too large");
    try {
        if (bytes.starts_with("bplist0")) return BinaryReader(bytes).read();
        return readXML(bytes);
    } catch (const Refused& refused) {
        return std::unexpected(refused.why);
    } catch (const std::bad_alloc&) {
        return std::unexpected("too large");
    }
}

std::expected<std::string, std::string> encodeBinary(const DefaultsValue& value) {
    try {
        return BinaryWriter().write(value);
    } catch (const Refused& refused) {
        return std::unexpected(refused.why);
    }
}

} // namespace trelis::PropertyList
