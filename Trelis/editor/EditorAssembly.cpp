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
    hub.editorItemsBuilder = [weak = hub.weak_from_this()](Section section, const AppState::DrawnTest& drawn) {
        auto self = weak.lock();
        if (!self) return std::vector<ObservedItem>{};
        EditorItemsBuilder::Inputs inputs;
        inputs.section = section;
        if (const auto& taken = self->snapshot.get()) {
            inputs.barItems = taken->items;
            inputs.concealed = taken->concealed;
        }
        inputs.extras = self->settings->extraItemsToHost(self->screenRecordingGranted.get());
        inputs.separators = self->settings->separators;
        inputs.model = &self->settings->sectionModel;
        inputs.ownBundleID = TrelisBundle::ownID();
        inputs.destroyedKeys = self->destroyedKeys.get();
        inputs.absentBundles = self->absentBundles.get();
        inputs.learnedHosts = self->learnedSystemHosts;
        // The running applications are read once for the whole list, not once for each application
        // asked about: the list is built again on every keystroke of the panel's search.
        // An application missing from them is not running.
        EditorItemsBuilder::RunningAppCache cache;
        if (auto* workspace = self->environment().desktop.workspace)
            for (auto& app : workspace->runningApplications())
                if (app.bundleIdentifier) {
                    const std::string bundle = *app.bundleIdentifier;
                    cache.try_emplace(bundle, std::move(app));
                }
        inputs.runningApp = [](const std::string&) { return std::optional<RunningApplication>{}; };
        const AppState* hub = self.get();
        inputs.seenRecently = [hub](const ItemID& item) { return hub->seenRecently(item); };
        inputs.outNow = [&drawn](const ObservedItem& item) { return drawn && drawn(item.id); };
        return EditorItemsBuilder::build(inputs, cache);
    };
    hub.editorDragInFlight = [] { return EditorDragSession::dragInFlight(); };
}

} // namespace trelis
