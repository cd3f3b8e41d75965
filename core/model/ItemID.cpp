/*
 * Splits an identity's text into parts by its tag and derives from them the key its roster facts
 * are filed under. The splitters return views into the text they are given, and the public methods
 * copy wherever they hand out strings. Parsing reads the text as given, while ordering and hashing
 * read the canonical form that the constructor settles once. The roster key exists twice, as an
 * identity and as a list of pieces, and both must take the same branches or lookups by pieces
 * would miss entries stored under the identity.
 */
#include "core/model/ItemID.h"

#include "core/model/JSONCoding.h"
#include "core/model/TextEquality.h"
#include "core/model/TrelisBundle.h"

#include <algorithm>
#include <array>
#include <utility>

namespace trelis {

namespace {

// Tags are matched byte for byte, letter case included: "Status:a::b" has no parts and counts as
// opaque.
constexpr std::string_view statusTag = "status:";
constexpr std::string_view bundleTag = "bundle:";
constexpr std::string_view moduleTag = "module:";
constexpr std::string_view separator = "::";
constexpr std::string_view ownTitleTag = "Trelis.";

using Kind = ItemID::TrelisItem::Kind;

// Compared as whole titles, so "Trelis.Timer2" matches none of these.
constexpr std::array<std::pair<std::string_view, Kind>, 12> exactTitles{{
    {"Trelis.StatusItem", Kind::chevron},
    {"Trelis.MediaControls", Kind::mediaControls},
    {"Trelis.CameraMic", Kind::cameraMic},
    {"Trelis.AirDrop", Kind::airdrop},
    {"Trelis.Timer", Kind::timer},
    {"Trelis.Users", Kind::userSwitching},
    {"Trelis.Shortcuts", Kind::shortcutsMenu},
    {"Trelis.TimeMachine", Kind::timeMachine},
    {"Trelis.Siri", Kind::siri},
    {"Trelis.Focus", Kind::focus},
    {"Trelis.QuickNote", Kind::quickNote},
    {"Trelis.LiveActivity", Kind::liveActivity},
}};

// The closing dot belongs to the prefix: without it "Trelis.Shortcut" would also be the beginning
// of the exact title "Trelis.Shortcuts".
constexpr std::array<std::pair<std::string_view, Kind>, 3> titlePrefixes{{
    {"Trelis.Separator.", Kind::separator},
    {"Trelis.Shortcut.", Kind::shortcut},
    {"Trelis.App.", Kind::appLauncher},
}};

// Both views point into the text that was split and must not outlive it.
struct StatusParts {
    std::string_view bundle;
    std::string_view title;
};

// "status:com.a::b::c" gives "com.a" and "b::c", as only the first separator splits. "status:::"
// gives two empty parts, and "status:com.a" gives none for want of a separator.
std::optional<StatusParts> statusParts(std::string_view text) {
    if (!text.starts_with(statusTag)) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(statusTag.size());
    const auto split = rest.find(separator);
    if (split == std::string_view::npos) {
        return std::nullopt;
    }
    return StatusParts{rest.substr(0, split), rest.substr(split + separator.size())};
}

// After "bundle:" the whole rest is the bundle, even if it holds "::". A "status:" text without a
// separator has no bundle part.
std::optional<std::string_view> bundlePartOf(std::string_view text) {
    if (text.starts_with(bundleTag)) {
        return text.substr(bundleTag.size());
    }
    if (const auto parts = statusParts(text)) {
        return parts->bundle;
    }
    return std::nullopt;
}

// The canonical bytes of the own bundle identifier, which is read from the bundle on disk.
const std::string& ownCanonicalID() {
    // Made on the first call and kept for the life of the process, so views into it, as in a
    // `KeyView`, stay valid.
    static const std::string id = TextEquality::canonical(TrelisBundle::ownID());
    return id;
}

// The argument must already be canonical, because the comparison is by bytes.
bool isOwnOrAgentBundle(std::string_view canonicalBundle) {
    return canonicalBundle == ownCanonicalID() || canonicalBundle == TrelisBundle::builtInID ||
           canonicalBundle == TrelisBundle::menuBarAgentID;
}

// Whether the identity is an own item of a helper, filed as if the application hosted it.
std::optional<std::string_view> helperOwnTitle(std::string_view rawText) {
    // The title returned is a view into `rawText`, not into the canonical form.
    const auto parts = statusParts(rawText);
    if (!parts || (parts->bundle != TrelisBundle::hiddenHelperID && parts->bundle != TrelisBundle::alwaysHiddenHelperID) ||
        !parts->title.starts_with(ownTitleTag)) {
        return std::nullopt;
    }
    return parts->title;
}

} // namespace

ItemID::ItemID(std::string rawValue) : raw(std::move(rawValue)) {
    if (!TextEquality::isASCII(raw)) {
        std::string form = TextEquality::canonical(raw);
        // Stored only when it differs, since `canonicalValue()` takes an empty `canonical` to mean
        // that `raw` serves. An "e" followed by a combining acute accent differs from its composed
        // "é", so there both spellings are kept.
        if (form != raw) canonical = std::move(form);
    }
}

// A bundle holding "::" does not survive the round trip: "a::b" with title "c" is split again as
// "a" and "b::c".
ItemID ItemID::status(std::string_view bundleID, std::string_view title) {
    std::string text;
    text.reserve(statusTag.size() + bundleID.size() + separator.size() + title.size());
    text.append(statusTag).append(bundleID).append(separator).append(title);
    return ItemID{std::move(text)};
}

ItemID ItemID::bundle(std::string_view bundleID) {
    std::string text(bundleTag);
    text.append(bundleID);
    return ItemID{std::move(text)};
}

// The closing separator keeps the prefix for "com.a" from also matching the items of "com.ab".
std::string ItemID::statusPrefix(std::string_view bundleID) {
    std::string text(statusTag);
    text.append(bundleID);
    text.append(separator);
    return text;
}

ItemID::Parsed ItemID::parsed() const {
    const std::string_view text = raw;
    if (text.starts_with(moduleTag)) {
        return Parsed{Parsed::Module{std::string(text.substr(moduleTag.size()))}};
    }
    if (text.starts_with(bundleTag)) {
        return Parsed{Parsed::BundleKey{std::string(text.substr(bundleTag.size()))}};
    }
    if (const auto parts = statusParts(text)) {
        return Parsed{Parsed::Status{std::string(parts->bundle), std::string(parts->title)}};
    }
    // Also reached by a "status:" text without "::", which is kept whole with its tag.
    return Parsed{Parsed::Opaque{raw}};
}

// An empty string and no value differ here: "bundle:" has an empty bundle part, "module:x" has
// none.
std::optional<std::string> ItemID::bundleID() const {
    if (const auto part = bundlePartOf(raw)) {
        return std::string(*part);
    }
    return std::nullopt;
}

std::optional<std::string_view> ItemID::bundlePart() const { return bundlePartOf(raw); }

bool ItemID::isModule() const { return std::string_view(raw).starts_with(moduleTag); }

// Only the title decides, whatever the bundle, so own items hosted by a helper are recognised as
// well.
std::optional<ItemID::TrelisItem> ItemID::trelisItem() const {
    const auto parts = statusParts(raw);
    if (!parts || !parts->title.starts_with(ownTitleTag)) {
        return std::nullopt;
    }
    for (const auto& [title, kind] : exactTitles) {
        if (parts->title == title) {
            return TrelisItem{kind, {}};
        }
    }
    // What follows the prefix is dropped: "Trelis.Separator.3" yields the separator kind with an
    // empty title.
    for (const auto& [prefix, kind] : titlePrefixes) {
        if (parts->title.starts_with(prefix)) {
            return TrelisItem{kind, {}};
        }
    }
    return TrelisItem{Kind::other, std::string(parts->title)};
}

bool ItemID::isChevron() const {
    const auto item = trelisItem();
    return item && item->kind == Kind::chevron;
}

bool ItemID::isSeparator() const {
    const auto item = trelisItem();
    return item && item->kind == Kind::separator;
}

bool ItemID::isAppLauncher() const {
    const auto item = trelisItem();
    return item && item->kind == Kind::appLauncher;
}

// Canonical forms keep every ":" where the text has it (no composition or reordering crosses an
// ASCII colon), so the parts of the canonical text are the canonical forms of the parts.
ItemID ItemID::rosterKey() const {
    const auto bundle = bundlePartOf(raw);
    // The test needs the canonical bundle, though the key below is built from the raw one. The
    // second split can be dereferenced because the canonical text keeps the same colons and so the
    // same parts.
    if (!bundle || isOwnOrAgentBundle(*bundlePartOf(canonicalValue()))) {
        return *this;
    }
    // Must come before the general case, which would file the item under the helper's own bundle.
    if (const auto title = helperOwnTitle(raw)) {
        return status(TrelisBundle::ownID(), *title);
    }
    return ItemID::bundle(*bundle);
}

ItemID::KeyView ItemID::rosterKeyView() const {
    const std::string_view text = canonicalValue();
    const auto bundle = bundlePartOf(text);
    if (!bundle || isOwnOrAgentBundle(*bundle)) {
        // The pieces borrow from this identity and from static text, so the view must not outlive
        // the identity.
        return KeyView{{text}, 1};
    }
    if (helperOwnTitle(raw)) {
        // The helper is recognised by the raw text, but the title piece comes from the canonical
        // text, so that the joined pieces equal the canonical bytes of the `rosterKey()` result.
        return KeyView{{statusTag, ownCanonicalID(), separator, statusParts(text)->title}, 4};
    }
    return KeyView{{bundleTag, *bundle}, 2};
}

// Compares as if the pieces were joined, consuming the text piece by piece. For "bundle:com.ab"
// against "bundle:" and "com.a", both pieces match, "b" is left over and the result is 1. The
// order must agree with that of two identities, or lookups in ordered containers would go astray.
int compare(const ItemID& id, const ItemID::KeyView& key) {
    std::string_view text = id.canonicalValue();
    for (std::size_t index = 0; index < key.count; ++index) {
        const std::string_view piece = key.pieces[index];
        const std::size_t shared = std::min(text.size(), piece.size());
        if (const int order = text.substr(0, shared).compare(piece.substr(0, shared)); order != 0) {
            return order;
        }
        // The text ended inside this piece, so it is a proper beginning of the key and sorts
        // before it.
        if (text.size() < piece.size()) {
            return -1;
        }
        text.remove_prefix(shared);
    }
    return text.empty() ? 0 : 1;
}

// Any string is accepted, the empty one included; other JSON types give no identity.
std::optional<ItemID> ItemID::fromJSON(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return ItemID{value.get<std::string>()};
}

// Writes the text as given rather than the canonical form, so the original spelling survives
// saving.
void to_json(Json& out, const ItemID& id) { out = id.rawValue(); }

} // namespace trelis

std::size_t std::hash<trelis::ItemID>::operator()(const trelis::ItemID& id) const noexcept {
    // Hashes the same bytes that equality compares, so equivalent spellings share a hash.
    return std::hash<std::string_view>{}(id.canonicalValue());
}
