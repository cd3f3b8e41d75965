/*
 * Converts commands and events to JSON bytes and back. A message is an object whose one known key
 * names the case and whose value is an object with that case's fields. Encoding builds this object
 * and passes it through a common size check; decoding limits size and depth, finds the case, then
 * reads its fields. Either direction yields no value on failure, never a partial message. The code
 * here does not call passesMessageChecks, so those limits are a separate step.
 */
#include "core/wire/HelperWire.h"

#include "core/model/JSONCoding.h"

#include <array>
#include <cmath>
#include <string_view>

namespace trelis::HelperWire {

namespace {

// sync → "_0" → list → item is the deepest a valid message goes.
constexpr std::size_t maxDepth = 16;

// The limit applies to the serialized text, so it can only be tested after dumping. A message of
// exactly maxMessageBytes still passes, as it does in parse.
std::optional<Bytes> finish(const Json& message) {
    std::string text = JSONCoding::dump(message);
    if (text.size() > maxMessageBytes) {
        return std::nullopt;
    }
    return Bytes(text.begin(), text.end());
}

Json caseOf(const char* name, Json payload) {
    Json out = Json::object();
    out[name] = std::move(payload);
    return out;
}

// The single known case key of an enumeration object and its object value; unknown keys are
// ignored, two known keys or a non-object value fail.
template <std::size_t N>
std::optional<std::pair<std::size_t, const Json*>> soleCase(const Json& message, const std::array<std::string_view, N>& names) {
    if (!message.is_object()) {
        return std::nullopt;
    }
    std::optional<std::pair<std::size_t, const Json*>> found;
    for (std::size_t index = 0; index < N; ++index) {
        const auto entry = message.find(std::string(names[index]));
        if (entry == message.end()) {
            continue;
        }
        if (found) {
            return std::nullopt;
        }
        // The pointer refers into the message, so the caller must keep the message alive while
        // reading the payload.
        found = std::pair{index, &*entry};
    }
    if (!found || !found->second->is_object()) {
        return std::nullopt;
    }
    return found;
}

std::optional<Json> parse(std::span<const std::uint8_t> bytes) {
    // Size is tested before parsing, so an oversized message costs no parsing work.
    if (bytes.size() > maxMessageBytes) {
        return std::nullopt;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto parsed = JSONCoding::parse(text, maxDepth);
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

// A missing key and a value that cannot be read as a string both give no value, so callers need a
// single test.
std::optional<std::string> text(const Json& payload, std::string_view key) {
    const Json* found = JSONCoding::member(payload, key);
    return found ? JSONCoding::readString(*found) : std::nullopt;
}

struct EncodeEvent {
    std::optional<Json> operator()(const HelperEvent::Ready& event) const {
        return caseOf("ready", Json{{"bundle", event.bundle}});
    }
    std::optional<Json> operator()(const HelperEvent::Hosted& event) const {
        return caseOf("hosted", Json{{"bundle", event.bundle}, {"title", event.title}});
    }
    std::optional<Json> operator()(const HelperEvent::Clicked& event) const {
        // JSON has no notation for infinity or NaN, so such a click cannot be represented and is
        // refused.
        if (!std::isfinite(event.x) || !std::isfinite(event.y)) {
            return std::nullopt;
        }
        return caseOf("clicked", Json{{"bundle", event.bundle}, {"title", event.title},
                                      {"rightButton", event.rightButton}, {"x", event.x}, {"y", event.y}});
    }
    std::optional<Json> operator()(const HelperEvent::DraggedOff& event) const {
        return caseOf("draggedOff", Json{{"bundle", event.bundle}, {"title", event.title}});
    }
};

} // namespace

// Quit becomes {"quit":{}} and a sync becomes {"sync":{"_0":[...]}}. The empty object for quit
// matters, because soleCase rejects a case whose value is not an object.
std::optional<Bytes> encode(const HelperCommand& command) {
    if (std::holds_alternative<HelperCommand::Quit>(command.value)) {
        return finish(caseOf("quit", Json::object()));
    }
    // Starting from an explicit array makes a sync without items encode as an empty list, which
    // tells the helper to host nothing.
    Json items = Json::array();
    for (const HostedItem& item : std::get<HelperCommand::Sync>(command.value).items) {
        std::optional<Json> encoded = item.toJSON();
        // One item that cannot be encoded fails the whole command. A sync is the complete list, so
        // leaving the item out would read as an order to stop hosting it.
        if (!encoded) {
            return std::nullopt;
        }
        items.push_back(std::move(*encoded));
    }
    Json payload = Json::object();
    payload["_0"] = std::move(items);
    return finish(caseOf("sync", std::move(payload)));
}

std::optional<Bytes> encode(const HelperEvent& event) {
    std::optional<Json> message = std::visit(EncodeEvent{}, event.value);
    if (!message) {
        return std::nullopt;
    }
    return finish(*message);
}

template <>
std::optional<HelperCommand> decode<HelperCommand>(std::span<const std::uint8_t> bytes) {
    const std::optional<Json> message = parse(bytes);
    if (!message) {
        return std::nullopt;
    }
    // The position in this array is the index soleCase returns, so the comparison with 1 below
    // depends on the order.
    static constexpr std::array<std::string_view, 2> names{"sync", "quit"};
    const auto found = soleCase(*message, names);
    if (!found) {
        return std::nullopt;
    }
    if (found->first == 1) {
        return HelperCommand::quit();
    }
    // A sync without its list is refused rather than taken as an empty one, which would mean
    // hosting nothing.
    const Json* list = JSONCoding::member(*found->second, "_0");
    if (list == nullptr) {
        return std::nullopt;
    }
    auto items = JSONCoding::listFrom(*list, HostedItem::fromJSON);
    if (!items) {
        return std::nullopt;
    }
    return HelperCommand::sync(std::move(*items));
}

template <>
std::optional<HelperEvent> decode<HelperEvent>(std::span<const std::uint8_t> bytes) {
    const std::optional<Json> message = parse(bytes);
    if (!message) {
        return std::nullopt;
    }
    // The order fixes the indexes tested below: 0 ready, 1 hosted, 2 clicked, 3 draggedOff.
    static constexpr std::array<std::string_view, 4> names{"ready", "hosted", "clicked", "draggedOff"};
    const auto found = soleCase(*message, names);
    if (!found) {
        return std::nullopt;
    }
    const Json& payload = *found->second;
    // Every event carries a bundle, and all but ready carry a title, so these shared fields are
    // read before the cases part.
    auto bundle = text(payload, "bundle");
    if (!bundle) {
        return std::nullopt;
    }
    if (found->first == 0) {
        return HelperEvent{HelperEvent::Ready{std::move(*bundle)}};
    }
    auto title = text(payload, "title");
    if (!title) {
        return std::nullopt;
    }
    // Ready has already returned, and hosted and draggedOff return here, so only index 2, a click,
    // goes on to the fields below.
    switch (found->first) {
    case 1:
        return HelperEvent{HelperEvent::Hosted{std::move(*bundle), std::move(*title)}};
    case 3:
        return HelperEvent{HelperEvent::DraggedOff{std::move(*bundle), std::move(*title)}};
    default:
        break;
    }
    const Json* rightButton = JSONCoding::member(payload, "rightButton");
    const Json* x = JSONCoding::member(payload, "x");
    const Json* y = JSONCoding::member(payload, "y");
    if (rightButton == nullptr || x == nullptr || y == nullptr) {
        return std::nullopt;
    }
    const auto right = JSONCoding::readBool(*rightButton);
    const auto pointX = JSONCoding::readDouble(*x);
    const auto pointY = JSONCoding::readDouble(*y);
    // The optionals are tested for presence, not content: a rightButton of false or a coordinate
    // of 0 is a valid value and passes.
    if (!right || !pointX || !pointY) {
        return std::nullopt;
    }
    return HelperEvent{HelperEvent::Clicked{std::move(*bundle), std::move(*title), *right, *pointX, *pointY}};
}

// The line gives only the size of the message and none of its content.
std::string Dropped::logLine() const {
    return "helpers: dropped a " + std::to_string(byteCount) + "-byte message that fails the message checks";
}

} // namespace trelis::HelperWire
