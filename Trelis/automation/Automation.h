#pragma once

// The automation back end shared by "ambrel" links and the Shortcuts actions: it waits until the
// hub has read the bar and no layout pass runs, lists the bar's icons as the layout editor shows
// them (the board), finds an icon by the id or name a user gave, and carries out the layout
// changes automation may ask for through the pending edits and the apply pass. It moves nothing
// itself. Links are handled here too: logged, carried out in a task, and the keyboard focus given
// back to the application the user was in. Main thread only.

#include "Trelis/automation/AutomationError.h"
#include "TrelisEngine/ObservedItem.h"
#include "core/model/AutomationLink.h"
#include "core/model/ItemID.h"
#include "core/model/LayoutExport.h"
#include "core/model/Section.h"
#include "platform/Task.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

class AppState;

namespace Automation {

template <typename T> using Result = std::expected<T, AutomationError>;

// The one hub; the application delegate stores it when it makes the hub.
extern std::weak_ptr<AppState> appState;
// True while a move, a separator addition or a layout restore changes the layout; the quiet-bar
// wait treats it like a running apply pass.
extern bool layoutChangeRunning;

struct BoardItem {
    ObservedItem item;  // its id is the roster key
    Section section = Section::visible;
    bool operator==(const BoardItem&) const = default;
};

// Waits (up to 100 checks 0.1 s apart) until the hub holds a snapshot of the bar; `notReady`
// when it never does or onboarding is not completed.
Task<Result<std::shared_ptr<AppState>>> readyAppState();
// Waits (up to about 60 s) until no pass or layout change runs: `busy`; then `editsWaiting` while
// the user's own edits wait.
Task<Result<void>> waitForQuietBar(std::shared_ptr<AppState> hub);

std::vector<BoardItem> board(const AppState& hub);
std::string name(const AppState& hub, const ObservedItem& item);
Result<ItemID> find(const std::string& icon, const AppState& hub);
bool canMove(const ItemID& id, const AppState& hub);
Result<std::pair<Section, std::optional<ItemID>>> resolvePlace(const AutomationLink::Place& place,
                                                               const std::optional<ItemID>& moving,
                                                               const AppState& hub);
Task<Result<void>> move(ItemID id, std::optional<Section> to, std::optional<AutomationLink::Place> place,
                        std::shared_ptr<AppState> hub);
Task<Result<void>> addSeparator(std::optional<Section> to, std::optional<AutomationLink::Place> place,
                                std::shared_ptr<AppState> hub);
Result<void> removeSeparator(const std::optional<std::string>& id, const std::optional<AutomationLink::Place>& place,
                             AppState& hub);
// The layout's entries that are not on the bar (their names, else ids, else "?").
Task<Result<std::vector<std::string>>> setLayout(std::string text, std::shared_ptr<AppState> hub);
LayoutExport layoutExport(const AppState& hub);
std::vector<BoardItem> icons(const AppState& hub);
Result<ItemID> boardItem(const std::string& id, const AppState& hub);
std::string separatorName(const ItemID& id, const AppState& hub);

// Links.
void handle(const std::string& link);
Task<Result<void>> perform(AutomationLink link);
void giveFocusBack();
Task<void> settleFocus();

// The Shortcuts prompt ("com.apple.WorkflowKit.ShortcutsViewService", or the developer key's
// application) is the frontmost application.
bool promptInFront();

} // namespace Automation
} // namespace trelis
