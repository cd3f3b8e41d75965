#pragma once

// The tiles one section of the layout editor shows, in order: the live bar's items filed in that
// section, and the ones momentarily off the bar that still belong there (concealed icons, the
// program's own separators and extras not hosted yet, icons that left the bar a moment ago while
// their application runs, status items an application destroyed while it keeps running). The
// hidden-icons panel, the command bar and the Shortcuts actions read the same lists through the hub.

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
#include <string>
#include <vector>

namespace trelis {

namespace EditorItemsBuilder {

// One bundle's running application, or none; asked once per bundle and call, misses included.
using RunningAppCache = std::map<std::string, std::optional<RunningApplication>>;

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
    // Whether the item is expected to stand uncovered in the bar now.
    std::function<bool(const ObservedItem&)> outNow;
};

std::vector<ObservedItem> build(const Inputs& inputs, RunningAppCache& cache);

} // namespace EditorItemsBuilder

} // namespace trelis
