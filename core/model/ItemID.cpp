#include "core/model/ItemID.h"

#include "core/model/TextEquality.h"
#include "core/model/TrelisBundle.h"

#include <array>
#include <utility>

namespace trelis {

namespace {

constexpr std::string_view statusTag = "status:";
constexpr std::string_view bundleTag = "bundle:";
constexpr std::string_view moduleTag = "module:";
constexpr std::string_view separator = "::";
constexpr std::string_view ownTitleTag = "Trelis.";

using Kind = ItemID::TrelisItem::Kind;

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

constexpr std::array<std::pair<std::string_view, Kind>, 3> titlePrefixes{{
    {"Trelis.Separator.", Kind::separator},
    {"Trelis.Shortcut.", Kind::shortcut},
    {"Trelis.App.", Kind::appLauncher},
}};

struct StatusParts {
    std::string_view bundle;
    std::string_view title;
};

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

std::optional<std::string_view> bundlePart(std::string_view text) {
    if (text.starts_with(bundleTag)) {
        return text.substr(bundleTag.size());
    }
    if (const auto parts = statusParts(text)) {
        return parts->bundle;
    }
    return std::nullopt;
}

} // namespace

ItemID ItemID::status(std::string_view bundleID, std::string_view title) {
    std::string text = statusPrefix(bundleID);
    text.append(title);
    return ItemID{std::move(text)};
}

ItemID ItemID::bundle(std::string_view bundleID) {
    std::string text(bundleTag);
    text.append(bundleID);
    return ItemID{std::move(text)};
}

ItemID ItemID::module(std::string_view name) {
    std::string text(moduleTag);
    text.append(name);
    return ItemID{std::move(text)};
}

std::string ItemID::statusPrefix(std::string_view bundleID) {
    std::string text(statusTag);
    text.append(bundleID);
    text.append(separator);
    return text;
}

ItemID::Parsed ItemID::parsed() const {
    const std::string_view text = rawValue;
    if (text.starts_with(moduleTag)) {
        return Parsed{Parsed::Module{std::string(text.substr(moduleTag.size()))}};
    }
    if (text.starts_with(bundleTag)) {
        return Parsed{Parsed::BundleKey{std::string(text.substr(bundleTag.size()))}};
    }
    if (const auto parts = statusParts(text)) {
        return Parsed{Parsed::Status{std::string(parts->bundle), std::string(parts->title)}};
    }
    return Parsed{Parsed::Opaque{rawValue}};
}

std::optional<std::string> ItemID::bundleID() const {
    if (const auto part = bundlePart(rawValue)) {
        return std::string(*part);
    }
    return std::nullopt;
}

bool ItemID::isModule() const { return std::string_view(rawValue).starts_with(moduleTag); }

std::optional<ItemID::TrelisItem> ItemID::trelisItem() const {
    const auto parts = statusParts(rawValue);
    if (!parts || !parts->title.starts_with(ownTitleTag)) {
        return std::nullopt;
    }
    for (const auto& [title, kind] : exactTitles) {
        if (parts->title == title) {
            return TrelisItem{kind, {}};
        }
    }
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

ItemID ItemID::rosterKey() const {
    const auto bundle = bundlePart(rawValue);
    if (!bundle) {
        return *this;
    }
    if (TextEquality::equal(*bundle, TrelisBundle::ownID()) || TextEquality::equal(*bundle, TrelisBundle::builtInID) ||
        TextEquality::equal(*bundle, TrelisBundle::menuBarAgentID)) {
        return *this;
    }
    if (*bundle == TrelisBundle::hiddenHelperID || *bundle == TrelisBundle::alwaysHiddenHelperID) {
        if (const auto parts = statusParts(rawValue); parts && parts->title.starts_with(ownTitleTag)) {
            return status(TrelisBundle::ownID(), parts->title);
        }
    }
    return ItemID::bundle(*bundle);
}

bool ItemID::operator==(const ItemID& other) const { return TextEquality::equal(rawValue, other.rawValue); }

std::strong_ordering ItemID::operator<=>(const ItemID& other) const {
    return TextEquality::compare(rawValue, other.rawValue) <=> 0;
}

std::optional<ItemID> ItemID::fromJSON(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return ItemID{value.get<std::string>()};
}

} // namespace trelis

std::size_t std::hash<trelis::ItemID>::operator()(const trelis::ItemID& id) const noexcept {
    return trelis::TextEquality::hash(id.rawValue);
}
