/*
 * Turns a layout into JSON text and reads a JSON value back into a layout. Writing runs from the
 * top down: `jsonText` asks the layout for its value, which is built from its sections and they
 * from their items. Reading descends the same way, and one element that does not decode, at
 * whatever level, makes the whole document nullopt. An item's kind and host are derived from its
 * identity only when it is made; the reader takes both as stored and does not check them against
 * the identity.
 */
#include "core/model/LayoutExport.h"

#include "core/model/ItemID.h"
#include "core/model/JSONCoding.h"
#include "core/model/TrelisBundle.h"

#include <array>
#include <new>
#include <utility>

namespace trelis {

namespace {

using Kind = LayoutExport::Item::Kind;

// Serves both directions. A kind without a row here would be written as "app" and its own text
// would be refused on reading, so a new kind needs a row and a larger array size.
constexpr std::array<std::pair<Kind, std::string_view>, 4> kindTexts{{
    {Kind::app, "app"},
    {Kind::apple, "apple"},
    {Kind::ambrel, "ambrel"},
    {Kind::separator, "separator"},
}};

} // namespace

std::string_view toRaw(LayoutExport::Item::Kind kind) {
    for (const auto& [value, text] : kindTexts) {
        if (value == kind) {
            return text;
        }
    }
    return "app";
}

template <>
std::optional<LayoutExport::Item::Kind> fromRaw<LayoutExport::Item::Kind>(std::string_view raw) {
    for (const auto& [value, text] : kindTexts) {
        if (text == raw) {
            return value;
        }
    }
    return std::nullopt;
}

// The order of the tests decides: separators and own items are settled before the "com.apple."
// prefix is looked at. An identity that gives no host counts as `apple`. The prefix ends in a dot,
// so a host "com.apple.clock" is `apple` but "com.applets.clock" is `app`.
LayoutExport::Item::Kind LayoutExport::Item::kindOf(std::string_view id) {
    const ItemID item{std::string(id)};
    if (item.isSeparator()) {
        return Kind::separator;
    }
    const auto host = item.bundleID();
    if (!host) {
        return Kind::apple;
    }
    if (TrelisBundle::allOwnBundleIDs().contains(*host)) {
        return Kind::ambrel;
    }
    return host->starts_with("com.apple.") ? Kind::apple : Kind::app;
}

LayoutExport::Item LayoutExport::Item::make(std::string_view name, std::string_view id) {
    Item item{std::string(name), std::string(id), std::nullopt, kindOf(id)};
    // An `apple` item may still end up without a host, since `kindOf` also gives that kind when
    // `bundleID()` is empty; `toJSON` then leaves the key out.
    if (item.kind == Kind::app || item.kind == Kind::apple) {
        item.bundleID = ItemID{std::string(id)}.bundleID();
    }
    return item;
}

Json LayoutExport::Item::toJSON() const {
    Json out = Json::object();
    out["name"] = name;
    out["id"] = id;
    JSONCoding::putOptional(out, "bundleID", bundleID);
    out["kind"] = toRaw(kind);
    return out;
}

std::optional<LayoutExport::Item> LayoutExport::Item::fromJSON(const Json& value) {
    const Json* nameJSON = JSONCoding::member(value, "name");
    const Json* idJSON = JSONCoding::member(value, "id");
    const Json* kindJSON = JSONCoding::member(value, "kind");
    if (nameJSON == nullptr || idJSON == nullptr || kindJSON == nullptr) {
        return std::nullopt;
    }
    auto name = JSONCoding::readString(*nameJSON);
    auto id = JSONCoding::readString(*idJSON);
    // Two optionals deep: a missing or null host is a success holding nothing, while a present
    // non-string, such as 5, leaves the outer one empty and fails the item below.
    auto bundleID = JSONCoding::readOptional(value, "bundleID", JSONCoding::readString);
    const auto kind = JSONCoding::rawFromJSON<Kind>(*kindJSON);
    if (!name || !id || !bundleID || !kind) {
        return std::nullopt;
    }
    return Item{std::move(*name), std::move(*id), std::move(*bundleID), *kind};
}

Json LayoutExport::SectionItems::toJSON() const {
    Json out = Json::object();
    out["section"] = toRaw(section);
    out["items"] = JSONCoding::arrayOf(items, [](const Item& item) { return item.toJSON(); });
    return out;
}

std::optional<LayoutExport::SectionItems> LayoutExport::SectionItems::fromJSON(const Json& value) {
    const Json* sectionJSON = JSONCoding::member(value, "section");
    const Json* itemsJSON = JSONCoding::member(value, "items");
    if (sectionJSON == nullptr || itemsJSON == nullptr) {
        return std::nullopt;
    }
    const auto section = sectionFromJSON(*sectionJSON);
    auto items = JSONCoding::listFrom(*itemsJSON, Item::fromJSON);
    if (!section || !items) {
        return std::nullopt;
    }
    return SectionItems{*section, std::move(*items)};
}

Json LayoutExport::toJSON() const {
    Json out = Json::object();
    out["format"] = format;
    out["sections"] = JSONCoding::arrayOf(sections, [](const SectionItems& section) { return section.toJSON(); });
    return out;
}

std::optional<LayoutExport> LayoutExport::fromJSON(const Json& value) {
    const Json* formatJSON = JSONCoding::member(value, "format");
    const Json* sectionsJSON = JSONCoding::member(value, "sections");
    if (formatJSON == nullptr || sectionsJSON == nullptr) {
        return std::nullopt;
    }
    // The number is kept as read and not compared with 1.
    const auto format = JSONCoding::readInt(*formatJSON);
    auto sections = JSONCoding::listFrom(*sectionsJSON, SectionItems::fromJSON);
    if (!format || !sections) {
        return std::nullopt;
    }
    return LayoutExport{*format, std::move(*sections)};
}

std::expected<std::string, LayoutExport::EncodeError> LayoutExport::jsonText() const {
    // `Json` keeps object members in key order, which is the sorted-keys form; "/" is never
    // escaped by this writer.
    try {
        return toJSON().dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const Json::exception&) {
        return std::unexpected(EncodeError::unencodable);
    } catch (const std::bad_alloc&) {
        // `std::bad_alloc` is not a `Json::exception`, so it needs a handler of its own.
        return std::unexpected(EncodeError::unencodable);
    }
}

} // namespace trelis
