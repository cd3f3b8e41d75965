#pragma once

// The Search tab: the search hot key, a working copy of the command bar to try it in (the hub's
// embedded `searchDemo`, acted on for real), what the search finds with one-click examples, the
// icons that have a search alias or a shortcut of their own with their rows for editing, and the
// learned search history with its reset. The corpus of icons is gathered each time the tab shows.
// Made with the window, dropped with it. Main thread only.

#include "Trelis/commandbar/CommandBarCorpus.h"
#include "core/model/HotkeySpec.h"
#include "core/model/SettingsStore.h"
#include "platform/view/View.h"
#include "platform/view/ViewStyle.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class AppState;
class SettingsPanes;
class ViewHost;

// The hot-key row's caption: held elsewhere, used by the system, or how to use the search.
std::string searchHotkeyCaption(bool conflict, bool systemShortcut);

// A title's example query: its first word, lower-cased, cut to 5 characters when it has 7 or more.
std::string exampleQuery(const std::string& title);

class SearchPane {
public:
    SearchPane(AppState& hub, SettingsPanes& panes, std::function<void()> redraw);
    ~SearchPane();
    SearchPane(const SearchPane&) = delete;
    SearchPane& operator=(const SearchPane&) = delete;

    View body(const std::optional<std::string>& highlighted, ColourScheme scheme);
    void attach(const ViewHost* host) { this->host = host; }
    // The window went to another tab (or closes): edits in progress are committed, the demo ends.
    void left();

    // The item keys listed in the aliases card: corpus order first, then the rest by name.
    std::vector<std::string> listedKeys() const;
    void addItem(const std::string& key);
    void removeItem(const std::string& key);
    void resetHistory();
    void tryInDemo(const std::string& query);

    // One row's alias editing.
    void aliasChanged(const std::string& key, const std::string& text);
    void aliasFocusChanged(const std::string& key, bool focused);
    void commitAlias(const std::string& key);
    bool acceptShortcut(const std::string& key, const std::optional<HotkeySpec>& spec);

private:
    struct RowState {
        std::string alias;
        std::optional<std::string> aliasAtFocus;
        std::optional<std::string> refusal;
        bool focused = false;
        bool seen = false;
    };

    void loadCorpus();
    void takePendingItems();
    std::string storedAlias(const std::string& key) const;
    const CommandBarEntry* itemEntry(const std::string& key) const;
    std::string displayName(const std::string& key) const;
    View hotkeyCard(const std::optional<std::string>& highlighted);
    View demoStage(ColourScheme scheme);
    View findingsCard();
    View aliasesCard(const std::optional<std::string>& highlighted);
    View itemRow(const std::string& key);
    View historyCard(const std::optional<std::string>& highlighted);

    AppState& hub;
    SettingsPanes& panes;
    std::function<void()> redraw;
    const ViewHost* host = nullptr;
    bool shown = false;
    std::vector<CommandBarEntry> corpus;
    std::vector<std::string> added;
    std::map<std::string, RowState> rows;
    TextKeyedMap<std::string> lastAliases;
    TextKeyedMap<HotkeySpec> lastHotkeys;
    std::uint64_t pendingObserver = 0, settingsObserver = 0, historyObserver = 0;
};

} // namespace trelis
