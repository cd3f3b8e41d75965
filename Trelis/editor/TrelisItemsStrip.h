#pragma once

// The "Ambrel items" card of the Menu Bar pane: one row per own extra with its switch and, for some,
// when it shows and how it is drawn; the Shortcuts buttons under the rows, added from the header's
// menu; and the note on Apple's own system extras. Every control reads the hub's settings when
// drawn and writes through them, then applies the settings once.

#include "Trelis/settings/SettingsView.h"
#include "core/model/ExtraItemSpec.h"
#include "platform/Images.h"
#include "platform/view/View.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

class AppState;
struct SettingsStore;

namespace TrelisItemsStrip {

bool hasExtra(const SettingsStore& settings, ExtraKind kind);
void toggleExtra(AppState& appState, ExtraKind kind, bool on);
// Each works on the first extra of the kind; with none, reading gives the default and writing
// changes nothing.
Binding<ExtraStyle> styleBinding(AppState& appState, ExtraKind kind);
Binding<ExtraShowRule> showRuleBinding(AppState& appState, ExtraKind kind);
// Focus and Time Machine: shown only while active when either of the extra's two fields says so.
Binding<ExtraShowRule> onlyWhileActiveBinding(AppState& appState, ExtraKind kind);
void addShortcutButton(AppState& appState, const std::string& name);
// The extras that keep Apple's system extras hidden, with their titles, in the note's order.
const std::vector<std::pair<ExtraKind, std::string>>& noteExtraTitles();
// The note's sentence while a replacement extra is on; none while the picker row stands instead.
std::optional<std::string> systemExtrasSentence(const SettingsStore& settings);

} // namespace TrelisItemsStrip

// The row layout of the own-item rows and the show-when rows: glyph (the image when given, as
// `iconGlyph` draws it, else the symbol), title over detail, trailing.
View itemRowShell(AppState& appState, const std::string& symbol, const std::optional<Image>& image,
                  const std::string& title, View detail, View trailing);
// An icon in a square of `side` points: a symbol as a symbol, one of the program's own glyphs as
// its drawing, any other image as its picture, resized to fit (a template in the foreground's
// colour); a faint placeholder when the picture cannot be drawn.
View iconGlyph(AppState& appState, const Image& image, double side);

View trelisItemsStrip(AppState& appState);

} // namespace trelis
