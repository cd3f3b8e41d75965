#pragma once

// The identity of one menu-bar item, or of all the items of one application. Any text is an
// identity; a small grammar gives some texts parts:
//   "status:" + bundle + "::" + title   one status item (split at the first "::")
//   "bundle:" + bundle                  all items of one application
//   "module:" + name                    an item of the module form
//   anything else                       opaque
// Equality, hashing and ordering are those of the text (canonically equivalent spellings are
// equal). Nothing here fails.

#include "core/model/JSONCoding.h"

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace trelis {

struct ItemID {
    std::string rawValue;

    // The parsed form of an identity.
    struct Parsed {
        struct Status {
            std::string bundle;
            std::string title;
            bool operator==(const Status&) const = default;
        };
        struct Module {
            std::string name;
            bool operator==(const Module&) const = default;
        };
        struct BundleKey {
            std::string bundleID;
            bool operator==(const BundleKey&) const = default;
        };
        struct Opaque {
            std::string text;
            bool operator==(const Opaque&) const = default;
        };

        std::variant<Status, Module, BundleKey, Opaque> form;
        bool operator==(const Parsed&) const = default;
    };

    // The application's own status items, told apart by their "Trelis." titles. `title` is set
    // only for `other` (the whole title).
    struct TrelisItem {
        enum class Kind {
            other,
            chevron,
            separator,
            mediaControls,
            cameraMic,
            airdrop,
            shortcut,
            appLauncher,
            timer,
            userSwitching,
            shortcutsMenu,
            timeMachine,
            siri,
            focus,
            quickNote,
            liveActivity,
        };
        Kind kind = Kind::other;
        std::string title;
        bool operator==(const TrelisItem&) const = default;
    };

    // Builders; they do not check their arguments.
    static ItemID status(std::string_view bundleID, std::string_view title);
    static ItemID bundle(std::string_view bundleID);
    static ItemID module(std::string_view name);
    // "status:" + bundle + "::", the common beginning of every status identity of that bundle.
    static std::string statusPrefix(std::string_view bundleID);

    Parsed parsed() const;
    // The bundle part of a "bundle:" or well-formed "status:" identity (possibly empty).
    std::optional<std::string> bundleID() const;
    bool isModule() const;
    std::optional<TrelisItem> trelisItem() const;
    bool isChevron() const;
    bool isSeparator() const;
    bool isAppLauncher() const;
    // The key under which the item's section and similar facts are filed: "bundle:" + bundle for
    // ordinary applications; the identity itself for own items, the menu-bar agent's items and
    // identities without a bundle part; an own item hosted by a helper as if the application
    // hosted it.
    ItemID rosterKey() const;

    bool operator==(const ItemID& other) const;
    std::strong_ordering operator<=>(const ItemID& other) const;

    static std::optional<ItemID> fromJSON(const Json& value);
};

inline void to_json(Json& out, const ItemID& id) { out = id.rawValue; }

} // namespace trelis

template <>
struct std::hash<trelis::ItemID> {
    std::size_t operator()(const trelis::ItemID& id) const noexcept;
};
