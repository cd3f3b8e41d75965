// The panel's content: which items and applications become tiles, how the blocks are laid out,
// and what every tile shows.

#include "Trelis/panel/PanelPresenter.h"

#include "Trelis/AppState.h"
#include "Trelis/commandbar/CommandBarCorpus.h"
#include "Trelis/commandbar/CommandBarController.h"
#include "Trelis/extras/AppLauncher.h"
#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/press/ItemNaming.h"
#include "Trelis/press/ItemPictures.h"
#include "Trelis/settings/AccentStore.h"
#include "core/model/TrelisBundle.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/view/ViewLayout.h"
#include "platform/view/ViewHost.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace trelis {

namespace {

// Builds what the panel shows, from the items on the board to finished tile art. readCorpus
// refreshes the search corpus, the launchers and the history; buildModel filters the board's items
// and sorts them into sections; buildContent lays those out as blocks and gives each visible tile
// its name and image. Corpus and launchers have to be read before a model can use them. Pictures
// and drawn icons are kept between builds, and items whose picture is absent or old are handed
// back in the result's missing list. The measuring methods size a view without showing it.
Instant nowInstant() { return Instant(Seconds(WallClock::secondsSince2001())); }

// Without a workspace nothing counts as running, so buildModel then drops every noIcon entry that
// has a bundle ID.
bool runs(const DesktopServices& desktop, const std::string& bundleID) {
    if (!desktop.workspace) return false;
    return std::ranges::any_of(desktop.workspace->runningApplications(),
                               [&](const RunningApplication& app) { return app.bundleIdentifier == bundleID; });
}

// A section as it will be laid out. folded is not the model's isFolded: it also takes into account
// the layout and whether the caller opened the fold.
struct Shown {
    PanelSection section;
    bool folded = false;
};

// A model's section of a kind, where it lies: `PanelModel::section` copies every tile.
const PanelSection* sectionIn(const PanelModel& model, PanelSection::Kind kind) {
    const auto found = std::ranges::find_if(model.sections, [&](const PanelSection& section) { return section.kind == kind; });
    // The pointer leads into the model's own vector, so it holds only while that model lives and
    // its sections stay unchanged. A kind the model lacks gives null.
    return found == model.sections.end() ? nullptr : &*found;
}

// The fallback for an item without a picture or an icon.
Image fallbackIcon() { return Image{Image::Kind::symbol, "app.dashed", {20, 20}, true, {}}; }

} // namespace

// The lists are emptied before the app state is checked, so a vanished app state leaves no stale
// tiles or search entries behind.
void PanelPresenter::readCorpus() {
    auto hub = appState.lock();
    corpus.clear();
    corpusApps.clear();
    launchers.clear();
    if (!hub) return;
    // The command bar's corpus: the icons by the names people know them by (and their aliases),
    // then the placed applications that are not running. The panel draws its own tiles, so the
    // entries need no glyphs.
    const auto icons = CommandBarEntry::itemEntries(*hub, false);
    for (const auto& entry : icons) {
        corpus.push_back(entry.candidate);
        // try_emplace keeps the first owner found for an item; a later entry with the same key
        // changes nothing.
        if (const auto* key = entry.item(); key && entry.app) corpusApps.try_emplace(*key, entry.app->bundleID);
    }
    // The icon entries are passed in as well, and the launchers follow them in the corpus.
    for (const auto& entry : CommandBarEntry::launcherEntries(*hub, icons, false)) {
        corpus.push_back(entry.candidate);
        if (const auto* launcher = std::get_if<CommandBarEntry::Launcher>(&entry.action))
            launchers.push_back(launcher->bundleID);
    }
    history = CommandBarController::storedHistory(hub->environment().defaults);
}

// Returns the model together with the observed items behind it, because buildContent needs the
// items again for names and bundle counts.
std::pair<PanelModel, std::vector<ObservedItem>> PanelPresenter::buildModel(const std::string& query,
                                                                            bool showsAlwaysHidden) {
    auto hub = appState.lock();
    if (!hub) return {};
    // Items of applications that quit may be tiles again.
    std::erase_if(noIcon, [&](const ItemID& item) {
        // An item without a bundle ID cannot be tied to a running application, so it stays in the
        // set.
        const auto bundle = item.bundleID();
        return bundle && !runs(desktop, *bundle);
    });
    // The bar's keys matter only for items in noIcon, so the snapshot is not walked when that set
    // is empty.
    std::set<ItemID> barKeys;
    if (!noIcon.empty())
        if (const auto& snapshot = hub->snapshot.get())
            for (const auto& item : snapshot->items) barKeys.insert(item.id.rosterKey());
    std::vector<ObservedItem> listed;
    auto board = hub->editorBoard();
    for (Section section : {Section::hidden, Section::alwaysHidden, Section::visible})
        for (auto& item : board.of(section)) listed.push_back(std::move(item));
    std::erase_if(listed, [&](const ObservedItem& item) {
        // An extra that is switched off gets no tile, whatever the bar shows.
        if (hub->extras && !hub->extras->isActive(item.id)) return true;
        if (noIcon.empty()) return false;
        const ItemID key = item.id.rosterKey();
        // An item noted as having no icon is left out only while the bar's snapshot lacks it too;
        // once it appears there, its tile returns.
        return noIcon.contains(key) && !barKeys.contains(key);
    });
    std::vector<std::string> shownLaunchers;
    // A search also finds closed applications when the option to show them is off.
    if (hub->settings->panel.showsClosedApps || !query.empty()) shownLaunchers = launchers;
    // While a change is being applied the last set at rest is kept, so items do not jump in and
    // out of the didn't-fit section midway.
    if (!hub->applying.get()) didntFitAtRest = hub->overflowTrappedItems;
    std::vector<ItemID> ids;
    ids.reserve(listed.size());
    for (const auto& item : listed) ids.push_back(item.id);
    const auto& options = hub->settings->panel;
    const auto& tiles = keptTiles.tiles(hub->settings->sectionModel.assignments, ids, hub->lastDrawnOrder, didntFitAtRest,
                                        shownLaunchers, PanelModel::breaksRows(options, query));
    PanelModel model = PanelModel::build(tiles, options, showsAlwaysHidden, query, corpus, history, nowInstant());
    return {std::move(model), std::move(listed)};
}

// Works in stages: choose the sections, merge them for a row or add the fold tile, settle the
// columns, make the blocks, then fill in the art. Without the app state the result is empty.
PanelPresenter::Built PanelPresenter::buildContent(PanelLayout layout, const std::string& query,
                                                   const std::optional<PanelTile>& selected, bool openFold,
                                                   bool showsAlwaysHidden, std::optional<double> maxWidth) {
    auto hub = appState.lock();
    Built built;
    if (!hub) return built;
    auto [model, listed] = buildModel(query, showsAlwaysHidden);
    // A running drag shows its tile at the slot the pointer asks for; the model stays as it is.
    std::optional<PanelModel> dragged;
    // Only a drag that has a slot moves its tile, and only in this copy. The counts, the
    // didn't-fit set and the returned model come from the undragged one.
    if (tileDrag && tileDrag->slot)
        dragged = PanelReorder::move(tileDrag->tile, tileDrag->slot->kind, tileDrag->slot->index,
                                     layout == PanelLayout::panel, model);
    const PanelModel& view = dragged ? *dragged : model;
    const auto& options = hub->settings->panel;

    std::vector<Shown> shown;
    for (const auto& section : view.sections) {
        if (section.itemCount() == 0) continue;
        // A folded Always Hidden section keeps a closed block in the Panel layout but is left out
        // of a Row altogether. With openFold set it is laid out like the others.
        const bool foldedShut = section.kind == PanelSection::Kind::alwaysHidden && section.isFolded && !openFold;
        if (layout == PanelLayout::row && foldedShut) continue;
        shown.push_back({section, foldedShut && layout == PanelLayout::panel});
    }
    // Has to be worked out before the row merge below, which puts the tiles into one section of
    // kind hidden and so loses where they came from.
    const bool opensAlwaysHidden = std::ranges::any_of(
        shown, [](const Shown& s) { return s.section.kind == PanelSection::Kind::alwaysHidden && !s.folded; });

    std::vector<PanelGroup> groups;
    if (layout == PanelLayout::row) {
        // A row runs from didn't-fit through Always Hidden to the rest. The sort is stable, so
        // sections of equal rank keep the model's order.
        const auto rank = [](PanelSection::Kind kind) {
            return kind == PanelSection::Kind::didntFit ? 0 : kind == PanelSection::Kind::alwaysHidden ? 1 : 2;
        };
        std::ranges::stable_sort(shown, [&](const Shown& a, const Shown& b) { return rank(a.section.kind) < rank(b.section.kind); });
        std::vector<PanelTile> combined;
        for (const auto& entry : shown) {
            PanelGroup group{entry.section.kind, {}};
            for (const auto& tile : entry.section.tiles)
                if (!tile.isRowBreak()) group.tiles.push_back(tile);
            // Breaks inside a section were dropped above; one break is put between groups and none
            // before the first.
            if (!combined.empty()) combined.push_back(PanelTile::rowBreak());
            combined.insert(combined.end(), group.tiles.begin(), group.tiles.end());
            groups.push_back(std::move(group));
        }
        shown.clear();
        // The row becomes a single block of kind hidden. The groups keep the original kinds and
        // travel with the block.
        if (!combined.empty()) shown.push_back({PanelSection{PanelSection::Kind::hidden, combined, false}, false});
    } else if (options.alwaysHiddenFold == PanelOptions::AlwaysHiddenFold::tile && query.empty() && !shown.empty()) {
        const auto found = std::ranges::find_if(
            shown, [](const Shown& s) { return s.section.kind == PanelSection::Kind::alwaysHidden; });
        if (found != shown.end()) {
            // The fold tile goes at the end of a hidden section that comes directly before Always
            // Hidden. If none does, a hidden section holding only that tile is put in front.
            // During a search there is no fold tile.
            const auto index = found - shown.begin();
            if (index > 0 && shown[index - 1].section.kind == PanelSection::Kind::hidden)
                shown[index - 1].section.tiles.push_back(PanelTile::fold());
            else
                shown.insert(shown.begin() + index,
                             Shown{PanelSection{PanelSection::Kind::hidden, {PanelTile::fold()}, false}, false});
        }
    }

    const auto columns = options.columns();
    // Open sections share the widest count, so their columns line up: counts of 3 and 5 give 5.
    // Folded sections have no say, and with nothing open the value stays 1.
    int commonColumns = 1;
    bool anyOpen = false;
    for (const auto& entry : shown) {
        if (entry.folded) continue;
        const int count = PanelGrid::panelColumnCount(entry.section.tiles, columns);
        commonColumns = anyOpen ? std::max(commonColumns, count) : count;
        anyOpen = true;
    }
    const bool hasDidntFit =
        std::ranges::any_of(shown, [](const Shown& s) { return s.section.kind == PanelSection::Kind::didntFit; });

    PanelContent& content = built.content;
    content.layout = layout;
    content.query = query;
    // Asks whether the section has items at all, folded or not; showsAlwaysHidden tells whether
    // they are laid out.
    content.hasAlwaysHidden = [&] {
        const auto* section = sectionIn(view, PanelSection::Kind::alwaysHidden);
        return section && section->itemCount() > 0;
    }();
    content.showsAlwaysHidden = opensAlwaysHidden;
    content.motion = playedMotion(hub->settings->revealAnimation);
    content.fold = options.alwaysHiddenFold;
    content.showsSettingsButton = layout == PanelLayout::panel && options.showsSettingsButton;

    // Only a row uses the pictures' own widths. Tiles without a kept picture have no entry here.
    std::unordered_map<PanelTile, double> widths;
    if (layout == PanelLayout::row && hub->itemPictures)
        for (const auto& entry : shown)
            for (const auto& tile : entry.section.tiles)
                if (tile.isItem())
                    if (const auto* picture = hub->itemPictures->kept(tile.id)) widths[tile] = picture->size.width;

    for (const auto& entry : shown) {
        PanelBlock block;
        block.kind = entry.section.kind;
        block.grid = PanelGrid(entry.section.tiles, columns, layout, options.showsNames, commonColumns, maxWidth, widths,
                               std::nullopt);
        if (layout == PanelLayout::panel) {
            // Counted in the undragged model, so the numbers hold still while a tile is dragged
            // over. A section the model lacks, such as one made for the fold tile, counts its own
            // items.
            const auto* section = sectionIn(model, entry.section.kind);
            block.count = static_cast<int>(section ? section->itemCount() : entry.section.itemCount());
            // Hidden icons get a header only when a didn't-fit block is there to tell them from.
            block.showsHeader = entry.section.kind == PanelSection::Kind::didntFit ||
                                (entry.section.kind == PanelSection::Kind::hidden && hasDidntFit);
            block.foldable = entry.section.kind == PanelSection::Kind::alwaysHidden;
        } else {
            block.count = static_cast<int>(entry.section.itemCount());
            block.groups = groups;
        }
        block.isFolded = entry.folded;
        content.blocks.push_back(std::move(block));
    }

    double width = 0;
    for (const auto& block : content.blocks)
        if (!block.isFolded) width = std::max(width, block.grid.contentSize.width);
    // The width has a floor that is higher during a search: a 120 pt grid stays 120 without a
    // query but becomes 150 with one. With no open block the floor is the width.
    content.width = std::max(width, query.empty() ? 44.0 : 150.0);

    // Both maps point into listed, which must not be changed or moved until the art is done.
    std::unordered_map<ItemID, const ObservedItem*> observed;
    std::map<std::string_view, int> bundleCounts;  // views into `listed`
    for (const auto& item : listed) {
        observed.try_emplace(item.id.rosterKey(), &item);
        if (auto bundle = item.id.bundlePart()) ++bundleCounts[*bundle];
    }
    // Whether the bundle has one item on the board (the text compared where it lies, never kept).
    const auto onlyItemOf = [&](std::string_view bundle) {
        const auto count = bundleCounts.find(bundle);
        return count != bundleCounts.end() && count->second == 1;
    };
    // Items in this set never go on the missing list below, whether their picture is old or
    // absent.
    std::set<ItemID> didntFitIDs;
    if (const auto* section = sectionIn(model, PanelSection::Kind::didntFit))
        for (const auto& tile : section->tiles)
            if (tile.isItem()) didntFitIDs.insert(tile.id);
    const auto ownBundles = TrelisBundle::allOwnBundleIDs();
    const auto wall = WallClock::now();

    for (const auto& block : content.blocks) {
        // Tiles in a folded block get no art, and so cannot be dragged or selected.
        if (block.isFolded) continue;
        for (const auto& row : block.grid.rows)
            for (const auto& placement : row) {
                const PanelTile& tile = placement.tile;
                if (tile.isItem()) {
                    const ItemID& id = tile.id;
                    if (!hub->panelItemFixed(id)) content.draggable.insert(tile);
                    const auto found = observed.find(id);
                    const ObservedItem* item = found == observed.end() ? nullptr : found->second;
                    // The observed item's ID is preferred for names and icons; the tile's own ID
                    // serves when no observed item matches.
                    const ItemID& named = item ? item->id : id;
                    PanelTileArt art;
                    art.name = ItemNaming::displayName(desktop, named, item ? item->appName : std::nullopt);
                    const auto* picture = hub->itemPictures ? hub->itemPictures->kept(id) : nullptr;
                    if (picture) {
                        const PanelPicture shown = pictureArt(id, *picture, displayScale);
                        art.image = shown;
                        const auto bundle = named.bundleID();
                        // The application's icon goes along only where it can stand for the item:
                        // this app's own bundles, the listed system ones, or a bundle with a
                        // single item. Without it a soft picture stays as it is.
                        if (bundle && (ownBundles.contains(*bundle) || *bundle == TrelisBundle::menuBarAgentID ||
                                       *bundle == TrelisBundle::textInputMenuAgentID ||
                                       *bundle == TrelisBundle::systemUIServerID || onlyItemOf(*bundle)))
                            art.appIcon = panelIcon(desktop, named);
                        // A picture too soft for the display is drawn as its application's icon.
                        if (art.appIcon && shown.isTooBlurry && !shown.isHighlighted) art.iconPixels = drawnIcon(*art.appIcon);
                        const double age = Seconds(wall - picture->takenAt).count();
                        // Highlighted pictures go stale after 30 seconds, others after 900. At an
                        // age of 40 seconds only a highlighted one is put on the missing list, and
                        // it is still drawn meanwhile.
                        if (age >= (picture->isHighlighted ? 30 : 900) && !didntFitIDs.contains(id))
                            built.missing.push_back(id);
                    } else {
                        // Without a picture the tile shows the application's icon, or the dashed
                        // symbol if there is none, and the item is listed as missing.
                        const Image icon = panelIcon(desktop, named).value_or(fallbackIcon());
                        art.iconPixels = drawnIcon(icon);
                        art.image = icon;
                        if (!didntFitIDs.contains(id)) built.missing.push_back(id);
                    }
                    content.art.emplace(tile, std::move(art));
                } else if (tile.isLauncher()) {
                    PanelTileArt art;
                    // A temporary spec, filled only as far as the icon lookup is given here; it is
                    // not stored.
                    ExtraItemSpec launcher;
                    launcher.kind = ExtraKind::appLauncher;
                    launcher.bundleID = tile.bundleID;
                    const Image icon = AppLauncher::appIcon(launcher, 20, desktop).value_or(fallbackIcon());
                    art.iconPixels = drawnIcon(icon);
                    art.image = icon;
                    art.name = ItemNaming::appName(desktop, tile.bundleID).value_or(tile.bundleID);
                    art.dimmed = true;
                    content.art.emplace(tile, std::move(art));
                }
            }
    }
    // A selection whose tile was not laid out, for example because the search dropped it, is not
    // carried into the content.
    if (selected && (content.art.contains(*selected) || selected->isFold())) content.selected = selected;
    content.scheme = scheme();
    // Sets the alpha byte to opaque: an accent of 0x336699 becomes 0xFF336699. The scheme has to
    // be set first, as the accent depends on it.
    content.accent = 0xFF000000 | AccentStore::shared().accent(content.scheme);
    // Kept for last because view refers to this model whenever no drag is running.
    built.model = std::move(model);
    return built;
}

// A stored "dark" or "light" wins over the system. Any other value falls through to the desktop's
// appearance, and without an image service the answer is light.
ColourScheme PanelPresenter::scheme() const {
    if (auto hub = appState.lock(); hub && hub->environment().defaults) {
        const auto chosen = hub->environment().defaults->string("trelis.debug.panelAppearance");
        if (chosen == "dark") return ColourScheme::dark;
        if (chosen == "light") return ColourScheme::light;
    }
    return desktop.images && desktop.images->darkAppearance() ? ColourScheme::dark : ColourScheme::light;
}

// Keeps one converted picture per item and reuses it until the time taken, the scale or the size
// changes, so an unchanged tile gets the same shared image on each build.
PanelPicture PanelPresenter::pictureArt(const ItemID& item, const ItemPictures::Picture& picture, double scale) {
    auto& kept = shownPictures[item];
    // The image check covers an entry that operator[] has just created, which is still empty.
    if (kept.picture.image && kept.takenAt == picture.takenAt && kept.scale == scale && kept.picture.size == picture.size)
        return kept.picture;
    const auto best = picture.bestCopy(scale);
    kept.takenAt = picture.takenAt;
    kept.scale = scale;
    // The pixels are copied into a shared image, so a tile does not depend on how long the picture
    // store keeps the original.
    kept.picture = PanelPicture{std::make_shared<const PixelImage>(*best.image), picture.size, picture.isMonochrome,
                                picture.isHighlighted, picture.isSoft(scale), scale};
    return kept.picture;
}

std::shared_ptr<const PixelImage> PanelPresenter::drawnIcon(const Image& icon) {
    // Two pixels per point of the longer side, rounded up: a 20 by 20 icon is drawn at 40, an 18
    // by 22 one at 44.
    const int side = static_cast<int>(std::ceil(std::max(icon.size.width, icon.size.height) * 2));
    return drawnIcons.get(desktop, icon, side);
}

// Measures the same view the panel would draw, with actions that do nothing.
Size PanelPresenter::measure(const PanelContent& content) { return measureView(panelView(content, PanelViewActions::inert())); }

Size PanelPresenter::measureView(const View& view) {
    if (!desktop.viewGraphics) return {};
    // Made on first use and then kept. The text measurer comes first because the layout is built
    // on a reference to it.
    if (!measurer) {
        measureTexts = std::make_unique<TextMeasurer>(*desktop.viewGraphics);
        measurer = std::make_unique<ViewLayout>(*measureTexts, *desktop.viewGraphics);
    }
    // The proposal is meant to be larger than the content, so that the view reports the size it
    // wants.
    return measurer->sizeThatFits(view, ProposedSize{4000, 4000}, {});
}

} // namespace trelis
