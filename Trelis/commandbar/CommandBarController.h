#pragma once

// The owner of one command bar: a search field over a short list of ranked results that finds
// menu-bar icons (hidden ones too), applications, commands and settings rows, and acts on the one
// chosen. The hub keeps two: `commandBar`, floating in its own non-activating panel under the menu
// bar, and `searchDemo`, embedded in the settings window's Search pane. Both run this code; the
// `embedded` flag set at creation selects the differences. Main thread only; the hub outlives
// neither (it is held weakly) and every operation that needs it returns quietly once it is gone.

#include "Trelis/commandbar/CommandBarActions.h"
#include "Trelis/commandbar/CommandBarCorpus.h"
#include "Trelis/commandbar/CommandBarModel.h"
#include "core/search/SearchCandidate.h"
#include "core/search/SearchCorpus.h"
#include "core/search/SearchHistory.h"
#include "core/search/SearchMatch.h"
#include "core/model/HotkeySpec.h"
#include "platform/Clock.h"
#include "platform/Displays.h"
#include "platform/EventMonitors.h"
#include "platform/Layers.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/view/ViewAnimation.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

class AppState;
class ViewHost;
class UserDefaults;
class GlassPanel;
class View;

class CommandBarController final : public std::enable_shared_from_this<CommandBarController> {
public:
    enum class Mode { results, actions, shortcut, alias };

    static constexpr double contentWidth = 440, contentHeight = 332;
    static constexpr double restGlassHeight = 56;
    static constexpr double cornerRadius = 12;
    static constexpr double openDuration = 0.18;
    static constexpr double closeDuration = 0.12;
    static constexpr TimingCurve easeOut{0.16, 1, 0.3, 1};
    static constexpr TimingCurve easeIn{0.55, 0, 0.8, 0.4};
    static constexpr std::uint64_t modifierMask = 0xFF5E0000;

    static std::shared_ptr<CommandBarController> make(std::weak_ptr<AppState> hub, bool embedded);
    ~CommandBarController();
    CommandBarController(const CommandBarController&) = delete;
    CommandBarController& operator=(const CommandBarController&) = delete;

    // ---- For the rest of the program ----
    // "hotkey", "menu", "action" (with the action's text), "link" (with the link's text).
    void open(const std::string& source, const std::optional<std::string>& query);
    // "hotkey", "escape", "click outside", "lost focus", "settings", "chose", "open app"…
    void close(const std::string& reason);
    bool embeddedFieldIsKey() const;
    void focusEmbedded(const std::optional<std::string>& query);
    void startDemo();
    void stopDemo();
    void reloadIfShowingResults();
    double panelHeight() const;
    // The floating window, built on first call.
    GlassPanel& makePanel();
    bool isOpen() const { return open_; }
    bool isEmbedded() const { return embedded; }
    CommandBarModel& model() { return barModel; }
    const CommandBarModel& model() const { return barModel; }
    Mode mode() const { return currentMode; }
    // The view the Search pane embeds (the floating window hosts the same).
    View view();

    // ---- Ranking, rows and history ----
    void gatherCandidates();
    void showRest();
    void rank(const std::string& text);
    void apply(const std::vector<SearchMatch>& matches, bool rest);
    std::optional<CommandBarRow> resultRow(const SearchMatch& match) const;
    SearchHistory loadHistory() const;
    // The search history as stored in the defaults (also read by the panel's type-to-search).
    static SearchHistory storedHistory(const std::shared_ptr<UserDefaults>& defaults);
    void saveHistory();

    // ---- Keys ----
    bool handleKey(const InputEvent& event);
    void escape();
    void moveSelection(int delta);
    bool acceptCompletion();
    void lostKey();

    // ---- Choosing and actions ----
    void chooseRow(int index, std::uint64_t modifiers);
    void openActions();
    void filterActions(const std::string& text, const std::optional<CommandBarAction>& keeping);
    void refreshActions(const std::optional<CommandBarAction>& keeping);
    void backToResults();
    void backToActions(const std::optional<CommandBarAction>& keeping);
    std::optional<CommandBarAction> selectedAction() const;

    // ---- Shortcut and alias prompts ----
    void promptInput(CommandBarInput input, const std::string& title);
    bool recordShortcut(const InputEvent& event, std::uint64_t modifiers);
    void saveAlias();

    const std::vector<SearchCandidate>& candidateList() const { return candidates.candidates(); }

private:
    CommandBarController(std::weak_ptr<AppState> hub, bool embedded);

    std::string prefix() const { return embedded ? "search demo" : "search"; }
    void log(const std::string& line) const;
    ViewHost* host() const;
    bool focusField();
    bool fieldIsFirstResponder() const;
    void resetForOpen();
    void resetMode();
    void fitPanel();
    void updateMouseThrough();
    void installMonitors();
    void removeMonitors();
    bool clickIsOnOwnWindow(Point global) const;
    void backToRest(const std::string& reason);
    // Draws the model; with an animation, what changed moves to its new place in that time.
    void render(std::optional<Animation> animation = std::nullopt);
    void scheduleRender();
    void animateIn();
    void layoutGlass(double height);
    std::optional<std::pair<Screen, double>> placementTarget() const;
    Rect placementFrame() const;
    double placementRight(const Screen& screen) const;
    double barThickness(const Screen& screen) const;
    void setFieldText(const std::string& text);
    void chooseResult(int index, std::uint64_t modifiers);
    void chooseAction(int index, std::uint64_t modifiers);
    std::string describe(const CommandBarEntry::Action& action, std::uint64_t modifiers) const;
    void perform(const CommandBarEntry::Action& action, std::uint64_t modifiers);
    void openApp(const std::string& bundleID);
    void recordPick(const std::string& id, const std::string& query);
    void announceResultCount();
    void announce(const std::string& text);
    void beep();
    std::optional<std::string> reservedShortcutMessage(const HotkeySpec& spec) const;
    std::optional<std::string> itemShortcutDisplay(const std::string& key) const;

    std::weak_ptr<AppState> appState;
    CommandBarModel barModel;
    std::unique_ptr<GlassPanel> panel;
    bool embedded = false;
    int hosts = 0;
    SearchCorpus candidates;
    std::map<std::string, CommandBarEntry> entries;
    SearchHistory history;
    bool open_ = false;
    MonotonicInstant openedAt{};
    int generation = 0;
    std::optional<std::pair<Screen, double>> placement;
    bool reKeyed = false;
    std::optional<std::string> linkQuery;
    std::unique_ptr<EventMonitor> keyMonitor;
    std::unique_ptr<EventMonitor> clickMonitor;
    std::vector<std::unique_ptr<EventMonitor>> moveMonitors;
    bool resignObserved = false;
    // The embedded bar's: any of the program's windows became key (its host reloads the rest rows).
    std::optional<std::pair<NotificationCenter*, NotificationCenter::Token>> becomeKeyObserver;
    TaskHandle<void> announceTask;
    Mode currentMode = Mode::results;
    std::optional<CommandBarEntry> actionsEntry;
    std::vector<CommandBarActionItem> actionItems;
    std::string resultsQuery;
    std::optional<std::string> resultsSelectedID;
    double fitMs = 0;
    double glassHeight = restGlassHeight;
    bool renderPosted = false;
    // The row to bring into view once the list is drawn; at the top for a fresh list.
    struct ScrollTarget {
        std::size_t row = 0;
        bool toTop = false;
    };
    std::optional<ScrollTarget> scrollTarget;
    RunLoop::Observer drawObserver;
    // The result rows under the pointer, by position: a row built anew at a position takes the
    // hover of the one there before, and a position past the list loses it.
    std::set<std::size_t> hoveredRows;
    std::shared_ptr<CommandBarField> searchField;
    std::shared_ptr<CommandBarField> aliasFieldView;
    // The embedded bar's host: the Search pane's window content, set by the pane.
public:
    std::function<ViewHost*()> embeddedHost;
    // Draws the embedded bar again (the pane sets the new root of its window).
    std::function<void()> embeddedRender;

    // For the settings window's rows of item shortcuts: the refusal of a standard editing
    // shortcut (the hub's other refusals are worded by `itemShortcutConflictMessage`), and
    // forgetting what the search learned.
    static std::optional<std::string> editShortcutRefusal(const HotkeySpec& spec);
    void forgetHistory();
};

} // namespace trelis
