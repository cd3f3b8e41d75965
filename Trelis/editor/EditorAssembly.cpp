// The layout editor's places on the hub: the lists every editor surface reads, and the busy test's
// view of an editor drag.

#include "Trelis/editor/EditorAssembly.h"

#include "Trelis/AppState.h"
#include "Trelis/editor/EditorDragSession.h"
#include "Trelis/editor/EditorItemsBuilder.h"
#include "platform/Workspace.h"
#include "core/model/TrelisBundle.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace trelis {

namespace {

// The whole board as last built, with everything it was built from: the hub's observed values by
// their count of stores (every write counts, also one the value's equality calls no change), the
// learned hosts and the running applications by value. A build that asked whether an icon was seen in the bar lately
// (an answer that changes with the clock) or whether an overlapping icon stands uncovered (an
// answer from state that announces nothing) is not kept.
struct KeptBoard {
    struct Stamp {
        std::uint64_t snapshot = 0, settings = 0, screenRecording = 0, destroyed = 0, absent = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp;
    MenuBarPolicy::LearnedHosts learned;
    std::vector<RunningApplication> running;
    EditorBoard board;
};

} // namespace

void installLayoutEditor(AppState& hub) {
    hub.editorItemsBuilder = [weak = hub.weak_from_this(), kept = std::make_shared<std::optional<KeptBoard>>()](
                                 const AppState::DrawnTest& drawn, std::optional<Section> only) {
        auto self = weak.lock();
        if (!self) return EditorBoard{};
        // The inputs are read where they lie: the board is asked for again on every keystroke of
        // the panel's search and of the Shortcuts editor, most often with nothing changed.
        const KeptBoard::Stamp stamp{self->snapshot.stores(), self->settings.stores(), self->screenRecordingGranted.stores(),
                                     self->destroyedKeys.stores(), self->absentBundles.stores()};
        std::vector<RunningApplication> apps;
        if (auto* workspace = self->environment().desktop.workspace) apps = workspace->runningApplications();
        if (!only && *kept && (*kept)->stamp == stamp && (*kept)->learned == self->learnedSystemHosts &&
            (*kept)->running == apps)
            return (*kept)->board;

        EditorItemsBuilder::Sources sources;
        if (const auto& taken = self->snapshot.get()) {
            sources.barItems = taken->items;
            sources.concealed = &taken->concealed;
        }
        const auto extras = self->settings->extraItemsToHost(self->screenRecordingGranted.get());
        sources.extras = extras;
        sources.separators = self->settings->separators;
        sources.model = &self->settings->sectionModel;
        sources.ownBundleID = TrelisBundle::ownID();
        sources.destroyedKeys = &self->destroyedKeys.get();
        sources.absentBundles = &self->absentBundles.get();
        sources.learnedHosts = &self->learnedSystemHosts;
        // The running applications are read once for the whole board, not once for each
        // application asked about. An application missing from them is not running.
        EditorItemsBuilder::RunningAppCache cache;
        cache.reserve(apps.size());
        for (const auto& app : apps)
            if (app.bundleIdentifier) cache.try_emplace(*app.bundleIdentifier, app);
        const std::function<std::optional<RunningApplication>(const std::string&)> runningApp =
            [](const std::string&) { return std::optional<RunningApplication>{}; };
        const AppState* hub = self.get();
        bool untimely = false;  // an answer asked of the clock or of unannounced state
        const std::function<bool(const ItemID&)> seenRecently = [hub, &untimely](const ItemID& item) {
            untimely = true;
            return hub->seenRecently(item);
        };
        const std::function<bool(const ObservedItem&)> outNow = [&drawn, &untimely](const ObservedItem& item) {
            untimely = true;
            return drawn && drawn(item.id);
        };
        sources.runningApp = &runningApp;
        sources.seenRecently = &seenRecently;
        sources.outNow = &outNow;
        EditorBoard board = EditorItemsBuilder::buildBoard(sources, cache, only);
        if (only) return board;
        if (untimely) {
            kept->reset();
            return board;
        }
        *kept = KeptBoard{stamp, self->learnedSystemHosts, std::move(apps), board};
        return board;
    };
    hub.editorDragInFlight = [] { return EditorDragSession::dragInFlight(); };
}

} // namespace trelis
