// The layout editor's places on the hub: the lists every editor surface reads, and the busy test's
// view of an editor drag.

#include "Trelis/editor/EditorAssembly.h"

#include "Trelis/AppState.h"
#include "Trelis/editor/EditorDragSession.h"
#include "Trelis/editor/EditorItemsBuilder.h"
#include "platform/Workspace.h"
#include "core/model/TrelisBundle.h"

namespace trelis {

void installLayoutEditor(AppState& hub) {
    hub.editorItemsBuilder = [weak = hub.weak_from_this()](const AppState::DrawnTest& drawn, std::optional<Section> only) {
        auto self = weak.lock();
        if (!self) return EditorBoard{};
        // The inputs are read where they lie: the board is built again on every keystroke of the
        // panel's search and of the Shortcuts editor.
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
        if (auto* workspace = self->environment().desktop.workspace) {
            auto apps = workspace->runningApplications();
            cache.reserve(apps.size());
            for (auto& app : apps)
                if (app.bundleIdentifier) {
                    std::string bundle = *app.bundleIdentifier;
                    cache.try_emplace(std::move(bundle), std::move(app));
                }
        }
        const std::function<std::optional<RunningApplication>(const std::string&)> runningApp =
            [](const std::string&) { return std::optional<RunningApplication>{}; };
        const AppState* hub = self.get();
        const std::function<bool(const ItemID&)> seenRecently = [hub](const ItemID& item) { return hub->seenRecently(item); };
        const std::function<bool(const ObservedItem&)> outNow = [&drawn](const ObservedItem& item) {
            return drawn && drawn(item.id);
        };
        sources.runningApp = &runningApp;
        sources.seenRecently = &seenRecently;
        sources.outNow = &outNow;
        return EditorItemsBuilder::buildBoard(sources, cache, only);
    };
    hub.editorDragInFlight = [] { return EditorDragSession::dragInFlight(); };
}

} // namespace trelis
