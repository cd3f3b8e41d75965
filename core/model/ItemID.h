#pragma once

// The identity of one menu-bar item, or of all the items of one application. Any text is an
// identity; a small grammar gives some texts parts:
//   "status:" + bundle + "::" + title   one status item (split at the first "::")
//   "bundle:" + bundle                  all items of one application
//   "module:" + name                    an item of the module form
//   anything else                       opaque
// Equality, hashing and ordering are those of the text (canonically equivalent spellings are
// equal). The canonical form is made once, when the identity is made, so that comparing two
// identities is one comparison of bytes: the map lookups of every walk and plan rest on it.
// Nothing here fails.

#include "core/model/JSONTypes.h"

#include <array>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace trelis {

class ItemID {
public:
    ItemID() = default;
    explicit ItemID(std::string rawValue);

    // The text as it was given.
    const std::string& rawValue() const { return raw; }
    // The canonical (NFC) bytes that equality, ordering and hashing compare.
    std::string_view canonicalValue() const { return canonical.empty() ? std::string_view(raw) : canonical; }

    // A text given as consecutive pieces of canonical bytes, to look an identity up in an ordered
    // container without making one.
    struct KeyView {
        std::array<std::string_view, 4> pieces{};
        std::size_t count = 0;
    };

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
    // "status:" + bundle + "::", the common beginning of every status identity of that bundle.
    static std::string statusPrefix(std::string_view bundleID);

    Parsed parsed() const;
    // The bundle part of a "bundle:" or well-formed "status:" identity (possibly empty).
    std::optional<std::string> bundleID() const;
    // The same part as a view into `rawValue()`.
    std::optional<std::string_view> bundlePart() const;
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
    // The roster key's canonical bytes, equal to those of `rosterKey()`, without making it.
    KeyView rosterKeyView() const;

    bool operator==(const ItemID& other) const { return canonicalValue() == other.canonicalValue(); }
    std::strong_ordering operator<=>(const ItemID& other) const {
        return canonicalValue().compare(other.canonicalValue()) <=> 0;
    }

    static std::optional<ItemID> fromJSON(const Json& value);

private:
    std::string raw;
    // Empty while the text is its own canonical form (all ASCII text and most other).
    std::string canonical;
};

// <0, 0, >0 as the identity's canonical bytes order before, with or after the key's.
int compare(const ItemID& id, const ItemID::KeyView& key);

void to_json(Json& out, const ItemID& id);

} // namespace trelis

// Ordered containers of identities accept a `KeyView` for lookups (`Roster::section`).
template <>
struct std::less<trelis::ItemID> {
    using is_transparent = void;
    bool operator()(const trelis::ItemID& a, const trelis::ItemID& b) const { return a < b; }
    bool operator()(const trelis::ItemID& a, const trelis::ItemID::KeyView& b) const { return compare(a, b) < 0; }
    bool operator()(const trelis::ItemID::KeyView& a, const trelis::ItemID& b) const { return compare(b, a) > 0; }
};

template <>
struct std::hash<trelis::ItemID> {
    std::size_t operator()(const trelis::ItemID& id) const noexcept;
};
