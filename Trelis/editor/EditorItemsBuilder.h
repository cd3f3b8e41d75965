#pragma once

// The tiles one section of the layout editor shows, in order: the live bar's items filed in that
// section, and the ones momentarily off the bar that still belong there (concealed icons, the
// program's own separators and extras not hosted yet, icons that left the bar a moment ago while
// their application runs, status items an application destroyed while it keeps running). The
// hidden-icons panel, the command bar and the Shortcuts actions read the same lists through the hub.
// Most of the work (the bar's items, the concealed icons, the own items, the running applications)
// is the same for every section, so the three lists are built in one pass over inputs read in place.

#include "Trelis/editor/EditorBoard.h"
#include "TrelisEngine/ObservedItem.h"
#include "core/model/ExtraItemSpec.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/SectionModel.h"
#include "core/model/SeparatorSpec.h"
#include "platform/Workspace.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trelis {

namespace EditorItemsBuilder {

// Bundle identifiers hashed as text, so that a view looks a bundle up without making a string.
struct BundleHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view bundle) const { return std::hash<std::string_view>{}(bundle); }
};
// One bundle's running application, or none; asked once per bundle and call, misses included.
using RunningAppCache = std::unordered_map<std::string, std::optional<RunningApplication>, BundleHash, std::equal_to<>>;

// The inputs read where they lie, for every section at once; each must outlive the build.
struct Sources {
    std::span<const ObservedItem> barItems;  // the last snapshot's items, in its order
    const std::set<ItemID>* concealed = nullptr;
    std::span<const ExtraItemSpec> extras;   // the extras to host
    std::span<const SeparatorSpec> separators;
    const SectionModel* model = nullptr;
    std::string_view ownBundleID;
    const std::set<ItemID>* destroyedKeys = nullptr;
    const std::set<std::string>* absentBundles = nullptr;
    const MenuBarPolicy::LearnedHosts* learnedHosts = nullptr;
    // The first running application of a bundle, asked when the cache lacks it (the builder
    // caches the answer).
    const std::function<std::optional<RunningApplication>(const std::string&)>* runningApp = nullptr;
    // Whether the item stood in the bar during the last 15 s.
    const std::function<bool(const ItemID&)>* seenRecently = nullptr;
    // Whether the item is expected to stand uncovered in the bar now; asked only of icons whose
    // frames overlap another's.
    const std::function<bool(const ObservedItem&)>* outNow = nullptr;
};

// The lists of every section, or of `only` (the others left empty); a section's list is the same
// either way.
EditorBoard buildBoard(const Sources& sources, RunningAppCache& cache, std::optional<Section> only = std::nullopt);

} // namespace EditorItemsBuilder

} // namespace trelis
