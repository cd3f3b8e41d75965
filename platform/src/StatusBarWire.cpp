/*
 * Translates status bar messages to and from length-prefixed JSON. frame() writes a message as an
 * object whose single key names its kind, after a four-byte size. On the receiving side
 * Reader::append collects bytes in whatever pieces they arrive, and Reader::next cuts out one body
 * at a time for decode, which checks size and nesting before parsing and the fields afterwards. A
 * body that does not decode is reported and skipped, while an oversized length makes the Reader
 * ignore all further input.
 */
#include "platform/StatusBarWire.h"

#include "base/Base64.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace trelis::StatusBarWire {

namespace {

using Json = nlohmann::json;

// The nesting depth of JSON text, counted before parsing so a deep document never reaches the
// parser's recursion.
bool withinDepth(std::span<const std::uint8_t> bytes) {
    // Brackets inside strings do not count: [["[["]] has depth 2. Unbalanced text may pass here
    // and is left for the parser to reject.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (auto byte : bytes) {
        const char c = static_cast<char>(byte);
        if (inString) {
            // An escaped character is skipped whatever it is, so an escaped quote does not end the
            // string, while a quote after an escaped backslash does.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') {
            if (++depth > maxDepth) return false;
        } else if (c == '}' || c == ']') --depth;
    }
    return true;
}

std::string text(const Json& object, const char* key) {
    auto value = object.at(key).get<std::string>();
    // The limit is in bytes, not characters. A missing key or another type throws from the JSON
    // library instead; decode turns both kinds of exception into nullopt.
    if (value.size() > maxTextBytes) throw std::out_of_range("text too long");
    return value;
}

// JSON numbers convert silently between kinds: a negative or fractional id must not pass.
std::uint64_t whole(const Json& object, const char* key) {
    const Json& value = object.at(key);
    // The parser stores only non-negative integers as unsigned, so -1, 1.5 and even 1.0 are
    // refused.
    if (!value.is_number_unsigned()) throw std::invalid_argument("not a whole number");
    return value.get<std::uint64_t>();
}

// Both bounds are inclusive, and whole numbers are accepted as well as fractions.
double number(const Json& object, const char* key, double low, double high) {
    const double value = object.at(key).get<double>();
    if (!std::isfinite(value) || value < low || value > high) throw std::out_of_range("number out of range");
    return value;
}

Json encodeState(const StatusItemState& state) {
    Json image = nullptr;
    if (state.image) {
        image = Json{{"symbol", state.image->symbolName},
                     {"png", state.image->png ? Json(Base64::encode(*state.image->png)) : Json(nullptr)},
                     {"template", state.image->isTemplate},
                     {"description", state.image->accessibilityDescription}};
        // Size and weight are left out when unset, and decodeState looks for them with contains.
        // The png key is different: it must be present, with null for no picture data.
        if (state.image->pointSize) image["pointSize"] = *state.image->pointSize;
        if (state.image->weight) image["weight"] = static_cast<int>(*state.image->weight);
    }
    return Json{{"autosaveName", state.autosaveName},
                {"length", state.length},
                {"behavior", state.behavior},
                {"visible", state.visible},
                {"title", state.title},
                {"image", image},
                {"alpha", state.alpha},
                {"accessibilityTitle", state.accessibilityTitle},
                {"appearsDisabled", state.appearsDisabled},
                {"sendActionOn", state.sendActionOn}};
}

StatusItemState decodeState(const Json& object) {
    StatusItemState state;
    state.autosaveName = text(object, "autosaveName");
    state.length = number(object, "length", -2, 10000);
    // Keeps the low 16 bits, so the value fits an int: 65537 becomes 1.
    state.behavior = static_cast<int>(whole(object, "behavior") & 0xFFFF);
    state.visible = object.at("visible").get<bool>();
    state.title = text(object, "title");
    const Json& image = object.at("image");
    if (!image.is_null()) {
        StatusImage picture;
        picture.symbolName = text(image, "symbol");
        picture.isTemplate = image.at("template").get<bool>();
        if (image.contains("description")) picture.accessibilityDescription = text(image, "description");
        if (image.contains("pointSize")) picture.pointSize = number(image, "pointSize", 1, 200);
        if (image.contains("weight")) {
            const auto weight = whole(image, "weight");
            // Checked before the cast, so the enum never holds a value above heavy.
            if (weight > static_cast<std::uint64_t>(FontWeight::heavy)) throw std::out_of_range("weight out of range");
            picture.weight = static_cast<FontWeight>(weight);
        }
        const Json& png = image.at("png");
        if (!png.is_null()) {
            const auto& encoded = png.get_ref<const std::string&>();
            // Base64 turns 3 bytes into 4 characters, and the extra 4 cover a last partial group:
            // a limit of 3001 bytes would give 3001 / 3 * 4 + 4 = 4004 characters. Testing the
            // text first avoids decoding a picture that is too large.
            if (encoded.size() > maxImageBytes / 3 * 4 + 4) throw std::out_of_range("picture too large");
            picture.png = Base64::decode(encoded);
            if (!picture.png) throw std::invalid_argument("picture not base64");
        }
        state.image = std::move(picture);
    }
    state.alpha = number(object, "alpha", 0, 1);
    state.accessibilityTitle = text(object, "accessibilityTitle");
    state.appearsDisabled = object.at("appearsDisabled").get<bool>();
    state.sendActionOn = whole(object, "sendActionOn");
    return state;
}

Json encode(const Message& message) {
    return std::visit(
        [](const auto& m) -> Json {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Hello>) {
                return Json{{"hello", {{"bundle", m.bundle}, {"name", m.name}}}};
            } else if constexpr (std::is_same_v<T, ItemUpdate>) {
                return Json{{"item", {{"id", m.id}, {"state", encodeState(m.state)}}}};
            } else if constexpr (std::is_same_v<T, ItemRemove>) {
                // The JSON library makes an object of a list whose elements are all pairs starting
                // with a string, hence the doubled braces around a single id.
                return Json{{"remove", {{"id", m.id}}}};
            } else if constexpr (std::is_same_v<T, Click>) {
                return Json{{"click",
                             {{"id", m.id},
                              {"type", static_cast<std::uint32_t>(m.click.type)},
                              {"button", static_cast<int>(m.click.button)},
                              {"flags", m.click.modifierFlags},
                              {"clickCount", m.click.clickCount},
                              {"x", m.click.location.x},
                              {"y", m.click.location.y}}}};
            } else {
                // This branch takes every type not named above, so a new message kind needs its
                // own branch before it.
                return Json{{"hidden", {{"id", m.id}}}};
            }
        },
        message);
}

Message decodeObject(const Json& json) {
    // An empty object or one with two keys is refused, so begin() below is the only entry.
    if (!json.is_object() || json.size() != 1) throw std::invalid_argument("not one message");
    const auto entry = json.begin();
    const std::string& name = entry.key();
    const Json& body = entry.value();
    if (name == "hello") return Hello{text(body, "bundle"), text(body, "name")};
    if (name == "item") return ItemUpdate{whole(body, "id"), decodeState(body.at("state"))};
    if (name == "remove") return ItemRemove{whole(body, "id")};
    if (name == "hidden") return Hidden{whole(body, "id")};
    if (name == "click") {
        Click click;
        click.id = whole(body, "id");
        const auto type = whole(body, "type");
        // Only these six button events may be cast to EventType; any other number is refused.
        if (type != static_cast<std::uint32_t>(EventType::leftMouseUp) &&
            type != static_cast<std::uint32_t>(EventType::rightMouseUp) &&
            type != static_cast<std::uint32_t>(EventType::otherMouseUp) &&
            type != static_cast<std::uint32_t>(EventType::leftMouseDown) &&
            type != static_cast<std::uint32_t>(EventType::rightMouseDown) &&
            type != static_cast<std::uint32_t>(EventType::otherMouseDown))
            throw std::out_of_range("not a button event");
        click.click.type = static_cast<EventType>(type);
        const auto button = whole(body, "button");
        if (button > 2) throw std::out_of_range("no such button");
        click.click.button = static_cast<MouseButton>(button);
        click.click.modifierFlags = whole(body, "flags");
        // Goes through number, so a fraction is cut off: 2.7 becomes 2. The range keeps the cast
        // to int within bounds.
        click.click.clickCount = static_cast<int>(number(body, "clickCount", 1, 1000));
        click.click.location = {number(body, "x", -1e7, 1e7), number(body, "y", -1e7, 1e7)};
        return click;
    }
    throw std::invalid_argument("unknown message");
}

} // namespace

std::optional<std::vector<std::uint8_t>> frame(const Message& message) {
    std::string body;
    try {
        body = encode(message).dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not UTF-8
    }
    if (body.size() > maxMessageBytes) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(body.size() + 4);
    const auto size = static_cast<std::uint32_t>(body.size());
    // Lowest byte first: a body of 300 bytes, 0x12C, gets the prefix 2C 01 00 00. Reader::next
    // reads it in the same order.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::optional<Message> decode(std::span<const std::uint8_t> body) {
    // Both checks come before parsing, so an oversized or too deeply nested body costs no parser
    // work.
    if (body.size() > maxMessageBytes || !withinDepth(body)) return std::nullopt;
    try {
        return decodeObject(Json::parse(body.begin(), body.end()));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    } catch (const std::logic_error&) {
        // Catches the invalid_argument and out_of_range thrown by the helpers above; the JSON
        // library's exceptions do not derive from logic_error and need their own handler.
        return std::nullopt;
    }
}

void Reader::append(std::span<const std::uint8_t> bytes) {
    if (broken) return;
    // Reuses the buffer from the start once everything in it has been read.
    if (consumed > 0 && consumed == buffer.size()) {
        buffer.clear();
        consumed = 0;
    }
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
}

// Returns nullopt when more bytes are needed, so call it until then: one append may bring several
// messages. The last field of Received is true only when the stream cannot go on.
std::optional<Reader::Received> Reader::next() {
    if (broken) return std::nullopt;
    if (buffer.size() - consumed < 4) return std::nullopt;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(buffer[consumed + static_cast<std::size_t>(i)]) << (8 * i);
    // Tested before waiting for the body, so a huge announced size does not make the buffer grow
    // towards it.
    if (size > maxMessageBytes) {
        // With an unusable length there is no telling where the next message starts, so reading
        // stops here.
        broken = true;
        buffer.clear();
        consumed = 0;
        return Received{std::nullopt, "a " + std::to_string(size) + "-byte message is over the limit", true};
    }
    // Nothing has been consumed yet, so the next call reads the same length again.
    if (buffer.size() - consumed - 4 < size) return std::nullopt;
    std::span<const std::uint8_t> body(buffer.data() + consumed + 4, size);
    // Moved on before decoding, so a body that fails is passed over and the next call starts at
    // the message after it.
    consumed += 4 + size;
    auto message = decode(body);
    // Clearing has to wait until decode is done, because body points into the buffer.
    if (consumed == buffer.size()) {
        buffer.clear();
        consumed = 0;
    }
    if (!message) return Received{std::nullopt, "a " + std::to_string(size) + "-byte message does not decode", false};
    return Received{std::move(message), {}, false};
}

// Accepts 1 to 256 bytes without spaces, control characters or DEL. decode does not call this, so
// a decoded Hello may still fail it.
bool Hello::namesABundle() const {
    if (bundle.empty() || bundle.size() > 256) return false;
    // Unsigned, so the bytes of non-ASCII UTF-8 text compare as 0x80 and above and pass; as
    // negative chars they would fail the first test.
    for (unsigned char c : bundle)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

} // namespace trelis::StatusBarWire
