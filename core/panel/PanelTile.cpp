/*
 * Gives a tile its search text, equality and hash, each reading only the payload that its kind
 * uses, so a value in the other field has no effect.
 */
#include "core/panel/PanelTile.h"

#include "core/model/TextEquality.h"

namespace trelis {

std::optional<std::string> PanelTile::searchKey() const {
    switch (kind) {
    case Kind::item: return id.rawValue();
    case Kind::launcher: return "launcher:" + bundleID;
    case Kind::rowBreak:
    case Kind::fold: return std::nullopt;
    }
    return std::nullopt;
}

bool PanelTile::operator==(const PanelTile& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
    case Kind::item: return id == other.id;
    case Kind::launcher: return TextEquality::equal(bundleID, other.bundleID);
    case Kind::rowBreak:
    case Kind::fold: return true;
    }
    return true;
}

// Has to change together with operator==: equal tiles must hash alike, or lookups in the frame map
// that plan uses would miss them. Row breaks and folds have payload 0 and differ only by
// caseNumber.
std::size_t PanelTile::hash() const {
    const auto caseNumber = static_cast<std::size_t>(kind);
    std::size_t payload = 0;
    if (kind == Kind::item) payload = std::hash<ItemID>{}(id);
    if (kind == Kind::launcher) payload = TextEquality::hash(bundleID);
    return payload ^ (caseNumber + 0x9e3779b97f4a7c15ULL + (payload << 6) + (payload >> 2));
}

} // namespace trelis
