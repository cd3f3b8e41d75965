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

struct Inputs {
    Section section = Section::visible;
    std::vector<ObservedItem> barItems;  // the last snapshot's items, in its order
    std::set<ItemID> concealed;
    std::vector<ExtraItemSpec> extras;   // the extras to host
    std::vector<SeparatorSpec> separators;
    const SectionModel* model = nullptr;
    std::string ownBundleID;
    std::set<ItemID> destroyedKeys;
    std::set<std::string> absentBundles;
    MenuBarPolicy::LearnedHosts learnedHosts;
    // The first running application of a bundle (the caller's look-up; the builder caches it).
    std::function<std::optional<RunningApplication>(const std::string&)> runningApp;
    // Whether the item stood in the bar during the last 15 s.
    std::function<bool(const ItemID&)> seenRecently;
    // Whether the item is expected to stand uncovered in the bar now; asked only of icons whose
    // frames overlap another's.
    std::function<bool(const ObservedItem&)> outNow;
};

// The same inputs read where they lie, for every section at once; each must outlive the build.
struct Sources {
    std::span<const ObservedItem> barItems;
    const std::set<ItemID>* concealed = nullptr;
    std::span<const ExtraItemSpec> extras;
    std::span<const SeparatorSpec> separators;
    const SectionModel* model = nullptr;
    std::string_view ownBundleID;
    const std::set<ItemID>* destroyedKeys = nullptr;
    const std::set<std::string>* absentBundles = nullptr;
    const MenuBarPolicy::LearnedHosts* learnedHosts = nullptr;
    const std::function<std::optional<RunningApplication>(const std::string&)>* runningApp = nullptr;
    const std::function<bool(const ItemID&)>* seenRecently = nullptr;
    const std::function<bool(const ObservedItem&)>* outNow = nullptr;

    // Views of the inputs (all but the section), which must outlive the views.
    static Sources of(const Inputs& inputs);
};

// The list of `inputs.section`.
std::vector<ObservedItem> build(const Inputs& inputs, RunningAppCache& cache);
// The lists of every section, or of `only` (the others left empty); each list is the one `build`
// gives for its section.
EditorBoard buildBoard(const Sources& sources, RunningAppCache& cache, std::optional<Section> only = std::nullopt);

} // namespace EditorItemsBuilder

} // namespace trelis
