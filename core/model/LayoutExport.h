#pragma once

// The writer's side of the layout text that Get Menu Bar Layout hands out and users keep in a
// file or pass between shortcuts: every section's items with a name, an identity, a host bundle
// and a kind, written as pretty-printed JSON with sorted keys.

#include "core/model/JSONTypes.h"
#include "core/model/Section.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

struct LayoutExport {
    struct Item {
        enum class Kind {
            app,        // an item of another application
            apple,      // an item of the system
            ambrel,     // one of the application's own items
            separator,  // one of the application's separators
        };

        std::string name;
        // The item's identity text (the application passes roster keys).
        std::string id;
        // The host application; absent for own items and separators.
        std::optional<std::string> bundleID;
        Kind kind = Kind::app;

        bool operator==(const Item&) const = default;

        // `bundleID` and `kind` derived from `id`.
        static Item make(std::string_view name, std::string_view id);
        // What an identity stands for. (A static cannot share the field's name `kind`.)
        static Kind kindOf(std::string_view id);

        Json toJSON() const;
        static std::optional<Item> fromJSON(const Json& value);
    };

    struct SectionItems {
        Section section = Section::visible;
        // Left to right.
        std::vector<Item> items;

        bool operator==(const SectionItems&) const = default;

        Json toJSON() const;
        static std::optional<SectionItems> fromJSON(const Json& value);
    };

    enum class EncodeError { unencodable };

    // The writer always writes 1.
    std::int64_t format = 1;
    std::vector<SectionItems> sections;

    bool operator==(const LayoutExport&) const = default;

    // Pretty-printed, keys sorted, "/" unescaped, invalid UTF-8 replaced. A record that cannot be
    // encoded is an error for the caller to report, never an empty document passed off as the
    // layout.
    std::expected<std::string, EncodeError> jsonText() const;

    Json toJSON() const;
    static std::optional<LayoutExport> fromJSON(const Json& value);
};

// "app", "apple", "ambrel", "separator"; an unknown text reads as no kind.
std::string_view toRaw(LayoutExport::Item::Kind kind);
template <>
std::optional<LayoutExport::Item::Kind> fromRaw<LayoutExport::Item::Kind>(std::string_view raw);

} // namespace trelis
