/*
 * Converts a hosted status item to and from its JSON object and tests it against the per-item
 * limits. The kind travels as a string and the picture as Base64 text. Reading and checking are
 * separate steps: fromJSON only proves that keys and value types fit, so a decoded item still has
 * to pass passesMessageChecks.
 */
#include "core/wire/HostedItem.h"

#include "base/Base64.h"
#include "core/model/JSONCoding.h"

#include <cmath>

namespace trelis {

std::string_view toRaw(HostedItem::Kind kind) {
    switch (kind) {
    case HostedItem::Kind::separator: return "separator";
    case HostedItem::Kind::launcher: return "launcher";
    case HostedItem::Kind::extra: return "extra";
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return "separator";
}

template <>
std::optional<HostedItem::Kind> fromRaw<HostedItem::Kind>(std::string_view raw) {
    if (raw == "separator") return HostedItem::Kind::separator;
    if (raw == "launcher") return HostedItem::Kind::launcher;
    if (raw == "extra") return HostedItem::Kind::extra;
    return std::nullopt;
}

bool HostedItem::passesMessageChecks() const {
    // Sizes count bytes, not characters: 128 two-byte letters already fill the title's 256.
    if (title.empty() || title.size() > maxTitleBytes) {
        return false;
    }
    if (text.size() > maxTextBytes) {
        return false;
    }
    // Written so that not-a-number fails every comparison and so the check.
    if (!(std::isfinite(alpha) && alpha >= 0 && alpha <= 1)) {
        return false;
    }
    // An absent length passes; a present 1024 passes and 1024.5 fails.
    if (length && !(std::isfinite(*length) && *length >= 0 && *length <= maxLength)) {
        return false;
    }
    if (imagePNG && imagePNG->size() > maxImageBytes) {
        return false;
    }
    return true;
}

std::optional<Json> HostedItem::toJSON() const {
    // Only finiteness matters here, so an alpha of 2 still encodes and is left to the message
    // checks.
    if (!std::isfinite(alpha) || (length && !std::isfinite(*length))) {
        return std::nullopt;
    }
    Json out = Json::object();
    out["title"] = title;
    out["kind"] = std::string(toRaw(kind));
    out["text"] = text;
    JSONCoding::putOptional(out, "length", length);
    out["alpha"] = alpha;
    JSONCoding::putOptional(out, "imagePNG", imagePNG,
                            [](const std::vector<std::uint8_t>& bytes) { return Base64::encode(bytes); });
    out["imageIsTemplate"] = imageIsTemplate;
    out["removable"] = removable;
    return out;
}

std::optional<HostedItem> HostedItem::fromJSON(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    // Gives nothing both when the key is missing and when the reader rejects its value, so the one
    // test below covers either case.
    auto required = [&](std::string_view key, auto read) -> decltype(read(value)) {
        const Json* found = JSONCoding::member(value, key);
        return found ? read(*found) : std::nullopt;
    };
    auto title = required("title", JSONCoding::readString);
    auto kind = required("kind", JSONCoding::rawFromJSON<Kind>);
    auto text = required("text", JSONCoding::readString);
    // Two layers of optional: an empty outer one means a malformed value and fails the item, an
    // empty inner one means the key was absent.
    auto length = JSONCoding::readOptional(value, "length", JSONCoding::readDouble);
    auto alpha = required("alpha", JSONCoding::readDouble);
    auto image = JSONCoding::readOptional(value, "imagePNG", JSONCoding::bytesFromJSON);
    auto imageIsTemplate = required("imageIsTemplate", JSONCoding::readBool);
    auto removable = required("removable", JSONCoding::readBool);
    if (!title || !kind || !text || !length || !alpha || !image || !imageIsTemplate || !removable) {
        return std::nullopt;
    }
    return HostedItem{std::move(*title), *kind, std::move(*text), *length, *alpha,
                      std::move(*image), *imageIsTemplate, *removable};
}

} // namespace trelis
