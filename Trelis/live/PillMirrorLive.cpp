// The pill mirrors' work inside live mode: discovery and re-measure of a display's pills, the
// texts and clock of a mirror, the card a mirror click opens, and the Live Activity extra's reads
// and press. The Accessibility reads run off the main thread; everything else runs on it, and
// finds its side again by display number after each wait (the sides may be made anew meanwhile).

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirrorText.h"
#include "core/logs/PillKeys.h"
#include "core/logs/PillMatch.h"
#include "platform/Displays.h"
#include "platform/Executor.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>

namespace trelis {

using namespace std::chrono_literals;
using livetext::milliseconds;

namespace {

// Goes through seconds since 2001, the reference date that JSONCoding builds an Instant from, so
// the clock and settle code get their times in one type.
Instant instantOf(WallClock::time_point at) { return JSONCoding::instantFromReferenceSeconds(WallClock::toSecondsSince2001(at)); }

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

std::string nameList(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + inQuotes(name);
    return "[" + out + "]";
}

std::string keyList(const std::vector<LiveMirror::PillMirror>& mirrors) {
    std::string out;
    for (const auto& mirror : mirrors) out += (out.empty() ? "" : ", ") + mirror.key;
    return out;
}

// Keeps the order in which the tree lists its text nodes. Callers that need left to right sort the
// result themselves.
std::vector<TextBit> bitsOf(const PillTree& tree) {
    std::vector<TextBit> out;
    for (const auto& node : tree.staticTextNodes()) out.push_back({node.value, node.frame});
    return out;
}

std::string joinedNotes(const std::vector<std::string>& notes) {
    std::string out;
    for (const auto& note : notes) out += (out.empty() ? "" : "; ") + note;
    return out;
}

std::vector<std::string> valuesOf(const std::vector<TextBit>& bits) {
    std::vector<std::string> out;
    for (const auto& bit : bits) out.push_back(bit.value);
    return out;
}

// The card of this pill is up (a card without a readable name counts as its own).
bool ownCardUp(const PillCards& cards, const std::string& name) {
    // The names count only while a card is open. With open set, names {""} or an empty list make
    // it this pill's own card, while {"", "A"} does not for a pill named "B", since one readable
    // name is enough to tell them apart.
    if (!cards.open) return false;
    return std::ranges::find(cards.names, name) != cards.names.end() ||
           std::ranges::none_of(cards.names, [](const std::string& n) { return !n.empty(); });
}

// While a card is open this is the exact opposite of ownCardUp, and with none open both are false.
// The click code relies on that split to choose between watching, waiting and pressing.
bool otherCardUp(const PillCards& cards, const std::string& name) {
    return cards.open && std::ranges::find(cards.names, name) == cards.names.end() &&
           std::ranges::any_of(cards.names, [](const std::string& n) { return !n.empty(); });
}

} // namespace

// --- Reads ---------------------------------------------------------------------------------------

std::optional<PillReader> LiveMirror::pillReader() const {
    // The reader takes its services out of the hub here, on the caller's thread, so the background
    // part of a read does not go through the hub. Without a hub, accessibility or workspace there
    // is no reader, and each caller has its own answer for that.
    auto self = hub();
    if (!self) return std::nullopt;
    const auto& desktop = self->environment().desktop;
    if (!desktop.accessibility || !desktop.workspace) return std::nullopt;
    PillReader::Services services{desktop.accessibility, desktop.workspace, desktop.displays,
                                  self->environment().defaults.get(), {}};
    // The reader may log from the background executor, so a line is posted to the main loop. The
    // state is held weakly: a line still queued does not keep it alive, and is dropped if it has
    // gone.
    services.log = [weak = appState](const std::string& line) {
        RunLoop::main().post([weak, line] {
            if (auto held = weak.lock()) held->log(line);
        });
    };
    return PillReader(std::move(services));
}

Task<std::vector<PillCopy>> LiveMirror::readPillCopies(Rect bounds, std::vector<AXElement> held) {
    // No reader gives the same empty list as a display without pills, so callers cannot tell the
    // two apart.
    auto reader = pillReader();
    if (!reader) co_return std::vector<PillCopy>{};
    // The caller's executor is noted before the hop and returned to before the result is handed
    // over. Code after the co_await therefore runs where it started and may touch sides again. The
    // other reads here follow the same pattern.
    auto& back = *Executor::current();
    co_await on(backgroundExecutor());
    auto copies = reader->pillCopies(bounds, held);
    co_await on(back);
    co_return copies;
}

Task<std::vector<std::optional<PillTree>>> LiveMirror::readPillTrees(std::vector<AXElement> elements,
                                                                     std::vector<std::optional<PillTree>> previous,
                                                                     bool full) {
    auto reader = pillReader();
    // An empty result here does not match the number of elements asked for. remeasurePills gives
    // up on that mismatch, and discoverPills walks only the shorter of the two lists.
    if (!reader) co_return std::vector<std::optional<PillTree>>{};
    auto& back = *Executor::current();
    co_await on(backgroundExecutor());
    auto trees = reader->trees(elements, previous, full);
    co_await on(back);
    co_return trees;
}

Task<PillCards> LiveMirror::readCardWindows() {
    auto reader = pillReader();
    // Without a reader the answer is "no card open", with the reason in the note, so a click still
    // goes on to its press and the log tells why nothing was seen.
    if (!reader) co_return PillCards{false, {}, "no agent"};
    auto& back = *Executor::current();
    co_await on(backgroundExecutor());
    auto cards = reader->cardWindows();
    co_await on(back);
    co_return cards;
}

std::optional<Rect> LiveMirror::displayBounds(DisplayID display) const {
    auto self = hub();
    if (!self || !self->environment().desktop.displays) return std::nullopt;
    return self->environment().desktop.displays->bounds(display);
}

LiveMirror::Side* LiveMirror::side(DisplayID display) {
    // The pointer leads into sides, which may be rebuilt during a wait. Look the side up again
    // after each co_await instead of keeping the pointer across it.
    auto found = std::ranges::find(sides, display, &Side::id);
    return found == sides.end() ? nullptr : &*found;
}

// --- Texts and clock ---------------------------------------------------------------------------------

void LiveMirror::applyTexts(PillMirror& mirror, const std::vector<TextBit>& bits, DisplayID display,
                            const std::string& why, Date at, bool carried) {
    // Only texts inside the pill's visual frame are its own; without one there is nowhere to put them.
    if (!mirror.visual) return;
    // A text belongs to the pill if its horizontal middle lies within the visual frame, with one
    // point of slack. For a frame from 100 to 160, a text centred at 160.5 is kept and one at 162
    // is left out. The vertical position is not checked.
    std::vector<TextBit> kept;
    for (const auto& bit : bits)
        if (bit.frame.midX() >= mirror.visual->minX() - 1 && bit.frame.midX() <= mirror.visual->maxX() + 1)
            kept.push_back(bit);
    std::ranges::stable_sort(kept, {}, [](const TextBit& bit) { return bit.frame.minX(); });
    const auto values = valuesOf(kept);
    // Calibration compares the former values and read time with the new ones, so it has to run
    // before both are overwritten below. Carried texts were not read at this moment, so they
    // neither set the clock nor move lastRead.
    if (!carried)
        setClock(mirror, ClockState::calibrated(mirror.clock, mirror.values,
                                                mirror.lastRead ? std::optional(instantOf(*mirror.lastRead)) : std::nullopt,
                                                values, instantOf(at)));
    // Bits and values are stored even if the drawn texts come out the same. What follows the
    // comparison, the log and textChangedAt, depends on what is shown and not on what was read.
    const auto shown = drawTexts(mirror, kept, display);
    mirror.bits = kept;
    mirror.values = values;
    if (!carried) mirror.lastRead = at;
    if (shown == mirror.texts) return;
    const auto now = WallClock::now();
    if (!mirror.texts.empty()) {
        // At most one text change per mirror is logged in ten seconds, and the rest are counted.
        // Changes at 0, 3, 6 and 11 s give a line at 0 and one at 11 that mentions 2 unlogged
        // changes. A mirror's first texts are not logged, as there is nothing to compare them
        // with.
        if (now - mirror.textLoggedAt >= std::chrono::seconds(10)) {
            log("livemirror: display " + std::to_string(display) + " " + inQuotes(mirror.key) + " text " +
                nameList(mirror.texts) + " → " + nameList(shown) + " (seen by " + why +
                (mirror.textHeld > 0 ? ", " + std::to_string(mirror.textHeld) + " change(s) not logged before" : "") +
                ")");
            mirror.textLoggedAt = now;
            mirror.textHeld = 0;
        } else {
            ++mirror.textHeld;
        }
    }
    mirror.texts = shown;
    mirror.textChangedAt = now;
}

// --- Discovery and re-measure ---------------------------------------------------------------------------

// The display's pills as they stand now; the elements its mirrors hold win among stacked copies.
Task<std::vector<PillCopy>> LiveMirror::readSidePills(DisplayID id) {
    auto bounds = displayBounds(id);
    auto* s = side(id);
    if (!bounds || !s) co_return std::vector<PillCopy>{};
    // The elements are copied out before the read starts, so nothing of the side is touched once
    // the coroutine waits.
    std::vector<AXElement> known;
    for (const auto& mirror : s->mirrors)
        if (mirror.copy) known.push_back(mirror.copy->element);
    co_return co_await readPillCopies(*bounds, known);
}

// Reads the pills, matches them to the mirrors already held, adds mirrors for new ones and drops
// those missing twice. The index is good only up to the first wait; from there on the side is
// found by its display number.
Task<void> LiveMirror::discoverPills(std::size_t index) {
    if (index >= sides.size()) co_return;
    auto keep = shared_from_this();
    const DisplayID id = sides[index].id;
    // Cleared before the read and not after it, so that a request made while the read is under way
    // stays set and leads to another look.
    sides[index].needsDiscovery = false;
    auto copies = co_await readSidePills(id);

    // Names are collected after the wait, from the side as it is now. A copy whose name is already
    // mirrored becomes a candidate at once; an unknown name must first show a text or an image in
    // its tree.
    std::set<std::string> heldNames;
    if (auto* s = side(id))
        for (const auto& mirror : s->mirrors)
            if (!mirror.provisional && mirror.copy) heldNames.insert(mirror.copy->name);
    std::vector<PillCopy> fresh;
    std::vector<PillCopy> candidates;
    for (const auto& copy : copies) (heldNames.contains(copy.name) ? candidates : fresh).push_back(copy);
    if (!fresh.empty()) {
        std::vector<AXElement> elements;
        for (const auto& copy : fresh) elements.push_back(copy.element);
        // These pills have no earlier tree to build on, so each gets an empty previous entry and a
        // full read.
        auto trees = co_await readPillTrees(elements, std::vector<std::optional<PillTree>>(elements.size()), true);
        for (std::size_t i = 0; i < std::min(fresh.size(), trees.size()); ++i) {
            const auto& tree = trees[i];
            // A pill that shows nothing yet is not mirrored until a later look reads something.
            if (tree && (!tree->staticTextNodes().empty() || !tree->imageChildren(tree->frame).empty()))
                candidates.push_back(fresh[i]);
        }
    }
    // Held names were gathered before fresh ones, so the list is put back in bar order. The
    // candidates, found, matches and barKeys lists all share this index from here on.
    std::ranges::stable_sort(candidates, {}, [](const PillCopy& copy) { return copy.frame.minX(); });

    // There is no wait after this point, so the pointer and the reference to its mirrors hold
    // until the end of the method.
    auto* s = side(id);
    if (!s) co_return;
    auto& mirrors = s->mirrors;
    const std::string before = keyList(mirrors);
    std::vector<PillMatch::Found> found;
    for (const auto& copy : candidates) {
        // The same element is the strongest sign that a copy and a mirror belong together, so its
        // mirror index goes along with the name, text and middle. Mirrors drawn from memory are
        // left out of that test.
        PillMatch::Found entry{copy.name, copy.text, copy.frame.midX(), std::nullopt};
        for (std::size_t m = 0; m < mirrors.size(); ++m)
            if (!mirrors[m].provisional && mirrors[m].copy && mirrors[m].copy->element == copy.element) {
                entry.same = static_cast<int>(m);
                break;
            }
        found.push_back(std::move(entry));
    }
    // One entry per mirror, in the same order, because a match is used as an index into mirrors. A
    // mirror without a copy gives its name, an empty text and the middle of its last visual frame,
    // or 0 if it has none.
    std::vector<PillMatch::Held> held;
    for (const auto& mirror : mirrors) {
        if (mirror.copy) held.push_back({mirror.copy->name, mirror.copy->text, mirror.copy->frame.midX()});
        else held.push_back({mirror.name, "", mirror.visual ? mirror.visual->midX() : 0});
    }
    const auto matches = PillMatch::match(found, held);
    std::vector<std::string> names;
    for (const auto& copy : candidates) names.push_back(copy.name);
    // The keys the pills would get if named afresh in bar order. They serve only for the note
    // below; a matched mirror keeps the key it has.
    const auto barKeys = PillKeys::all(names);

    std::set<std::string> taken, seen;
    // Keys in use are passed to the labelling, and each new key joins them at once, so two new
    // pills of the same name in one pass are not labelled from the same set.
    for (const auto& mirror : mirrors) taken.insert(mirror.key);
    std::vector<std::string> notes;
    std::vector<PillMirror> made;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& copy = candidates[i];
        if (!matches[i]) {
            PillMirror mirror;
            mirror.key = PillMatch::label(copy.name, taken);
            mirror.name = copy.name;
            mirror.system = copy.system;
            mirror.copy = copy;
            taken.insert(mirror.key);
            seen.insert(mirror.key);
            made.push_back(std::move(mirror));
            continue;
        }
        auto& mirror = mirrors[static_cast<std::size_t>(*matches[i])];
        seen.insert(mirror.key);
        // The key is what re-measures, clicks and kept stills find a mirror by, so it stays when
        // the pill changes its rank on the bar. The difference is merely noted.
        if (mirror.key != barKeys[i])
            notes.push_back("pill " + std::to_string(i + 1) + " of " + std::to_string(candidates.size()) + " (" +
                            inQuotes(copy.text) + ") stays " + inQuotes(mirror.key) + ", not " + inQuotes(barKeys[i]));
        mirror.copy = copy;
        mirror.name = copy.name;
        mirror.system = copy.system;
        mirror.absent = 0;
        // The mirror is now backed by a real element. Its remembered tree is dropped, so the next
        // re-measure does not pass it on as the previous reading.
        if (mirror.provisional) {
            mirror.provisional = false;
            mirror.tree.reset();
            log("livemirror: display " + std::to_string(id) + " pill " + inQuotes(mirror.key) +
                " is back — its mirror, drawn from memory, takes it over");
        }
    }
    for (auto& mirror : made) mirrors.push_back(std::move(mirror));
    std::string note;
    for (const auto& n : notes) note += (note.empty() ? "" : "; ") + n;
    // Compared with the last note so that a lasting difference is logged once and not at each
    // discovery. An empty note is stored too, which lets the same difference be logged again if it
    // returns.
    if (note != s->offRankNote) {
        s->offRankNote = note;
        if (!note.empty()) log("livemirror: display " + std::to_string(id) + " off bar order — " + note);
    }
    // One missed look gives absent 1 and the mirror stays; a second in a row gives 2 and it is
    // removed below. A match in between sets it back to 0. Mirrors from memory are not counted, as
    // their pill has yet to appear.
    for (auto& mirror : mirrors)
        if (!mirror.provisional && !seen.contains(mirror.key)) ++mirror.absent;
    for (auto& mirror : mirrors) {
        if (mirror.absent < 2) continue;
        fadeMirror(mirror, false);
        // The mirror leaves the list now; its layer goes once its fade is over.
        RunLoop::main().postAt(MonotonicClock::now() + std::chrono::milliseconds(600),
                               [layer = std::weak_ptr<Layer>(mirror.container)] {
                                   if (auto held = layer.lock()) held->removeFromSuperlayer();
                               });
    }
    std::erase_if(mirrors, [](const PillMirror& mirror) { return mirror.absent > 1; });
    // While a pill is missing once, the order stays, so that its mirror keeps its place.
    if (std::ranges::none_of(mirrors, [](const PillMirror& mirror) { return mirror.absent >= 1; }))
        std::ranges::stable_sort(mirrors, {}, [](const PillMirror& mirror) {
            return mirror.copy ? mirror.copy->frame.minX() : (mirror.visual ? mirror.visual->minX() : 0);
        });
    applyPillSettings();
    // The lists are compared in order, so "A, B" turning into "B, A" is a change as well and leads
    // to a new layout.
    if (keyList(mirrors) != before) {
        log("livemirror: pills [" + before + "] → [" + keyList(mirrors) + "] (display " + std::to_string(id) + ")");
        s->droppedNote.clear();
        layOutMirrors(*s);
    }
}

// Reads the held pills again, takes in those that stand still, widens the cover if needed, decides
// whether a new still is due and finally draws the texts. Several waits lie in between, and the
// side is looked up again after each.
Task<void> LiveMirror::remeasurePills(std::size_t index, std::string why, bool full) {
    if (index >= sides.size() || !isActive || exiting || handingOver) co_return;
    auto keep = shared_from_this();
    const DisplayID id = sides[index].id;
    // These three lists run in step. Keys are kept and not pointers, because a discovery may add,
    // drop or reorder mirrors while the trees are read.
    std::vector<std::string> keys;
    std::vector<AXElement> elements;
    std::vector<std::optional<PillTree>> previous;
    for (const auto& mirror : sides[index].mirrors) {
        if (mirror.provisional || !mirror.copy) continue;
        keys.push_back(mirror.key);
        elements.push_back(mirror.copy->element);
        previous.push_back(mirror.tree);
    }
    if (elements.empty()) co_return;
    auto trees = co_await readPillTrees(elements, previous, full);
    auto* s = side(id);
    // Live mode may have ended or begun to hand over during the read, so the entry checks are made
    // again. A differing count means that the trees cannot be paired with their keys.
    if (!s || !isActive || exiting || handingOver || trees.size() != keys.size()) co_return;
    const auto now = WallClock::now();
    const Instant nowInstant = instantOf(now);
    const std::string where = "livemirror: display " + std::to_string(id) + " ";

    // Each pill is drawn again only once it stands still; a pill that cannot be read is left to
    // the discovery, and hidden after three reads in a row fail.
    std::vector<PillPair> fresh;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto mirror = std::ranges::find(s->mirrors, keys[i], &PillMirror::key);
        if (mirror == s->mirrors.end()) continue;
        if (!trees[i]) {
            // The first failed read asks for a discovery, the second only counts, and the third
            // logs, asks again and hides the mirror. Testing for exactly 3 keeps later failures
            // from repeating that; a good read sets the count back to 0.
            ++mirror->misses;
            if (mirror->misses == 1) s->needsDiscovery = true;
            if (mirror->misses == 3) {
                log(where + "pill " + inQuotes(mirror->key) + " unreadable — looking again");
                s->needsDiscovery = true;
                LayerTransaction transaction;
                transaction.setDisableActions(true);
                mirror->container->setHidden(true);
                mirror->shown = false;
            }
            continue;
        }
        mirror->misses = 0;
        // Taken before settle() runs, since that call may change the waiting state. This way the
        // "is moving" line appears when a movement starts and not on each read during it.
        const bool wasWaiting = mirror->settle.isWaiting();
        // Tree and visual frame change only once the look has settled. A moving pill keeps its
        // former ones and stays out of fresh, so the steps below pass it over.
        if (mirror->settle.settle(lookFromTree(trees[i]->nodes, trees[i]->frame), nowInstant, 0.2, 2.0)) {
            mirror->tree = trees[i];
            mirror->visual = trees[i]->visualFrame(trees[i]->frame);
            fresh.emplace_back(mirror->key, *trees[i]);
        } else if (!wasWaiting) {
            log(where + inQuotes(mirror->key) + " is moving — drawn once it stands still");
        }
    }
    if (fresh.empty()) co_return;
    const bool several = fresh.size() > 1;
    // Captures the variable s by reference, so after s has been looked up again following a wait,
    // this searches the current side. Call it anew after a wait, as the mirrors it pointed to may
    // be gone.
    auto mirrorOf = [&](const std::string& key) -> PillMirror* {
        auto found = std::ranges::find(s->mirrors, key, &PillMirror::key);
        return found == s->mirrors.end() ? nullptr : &*found;
    };

    for (const auto& [key, tree] : fresh) {
        auto* mirror = mirrorOf(key);
        if (!mirror) continue;
        const auto own = valuesOf(bitsOf(tree));
        // The first reading sets the base and does not count as movement. A real change restarts
        // the 45 s quiet period and allows one more refresh at its end.
        if (mirror->tickTexts && *mirror->tickTexts != own) {
            s->textMovedAt = now;
            s->quietRefreshed = false;
        }
        mirror->tickTexts = own;
    }

    // A pill that slid left of the cover widens it. Where the picture's edge or the menus hold the
    // cover where it starts, a rebuild would only put up the same cover again, on every re-measure.
    const auto leftmost = std::ranges::min(fresh, {}, [](const PillPair& pair) { return pair.second.frame.minX(); });
    const double edge = leftmost.second.frame.minX();
    // With the pill at 900, the picture starting at 0 and the menus ending at 880, the candidates
    // are 888, 6 and 884, so start is 888. If the cover begins at 920 it is rebuilt from 888. With
    // menus ending at 920, start would be 924, which gains nothing, so no rebuild follows. Without
    // a picture start equals the present edge.
    const double start = s->picture ? std::max({edge - 12, s->picture->windowFrame.minX() + 6,
                                                s->menusRight > 0 ? s->menusRight + 4 : 0.0})
                                    : s->coverMinX;
    if (edge < s->coverMinX + 4 && s->picture && start < s->coverMinX - 0.5) {
        log("livemirror: re-measure — pill left " + std::to_string(static_cast<long long>(edge)) + " is outside the cover " +
            std::to_string(static_cast<long long>(s->coverMinX)));
        buildCover(*s, "pill left of the cover", false, start, s->coverMaxX);
        s = side(id);
        if (!s) co_return;
    }
    layOutMirrors(*s);

    // A kept still of an unchanged pill is put back rather than taken again.
    for (const auto& [key, tree] : fresh) {
        auto* mirror = mirrorOf(key);
        // Only a mirror with neither look nor still takes one from the store. Setting both here
        // sends it into the comparison branch below instead of the one for first stills.
        if (!mirror || mirror->look || mirror->still || mirror->dropped) continue;
        auto still = kept.find(std::to_string(id) + "|" + key);
        if (still == kept.end()) continue;
        const auto age = static_cast<long long>(std::chrono::duration<double>(now - still->second.at).count());
        const bool pictures = !tree.imageChildren(tree.frame).empty();
        // The age is cut to whole seconds. Pills with pictures may reuse a still for under 300 s
        // and those without for under 900 s, and in both cases the look must show no change.
        if (age >= (pictures ? 300 : 900) || PillTree::Look::describeChange(still->second.look, tree.look(tree.frame)))
            continue;
        mirror->still = still->second.image;
        mirror->look = still->second.look;
        mirror->snapTexts = still->second.texts;
        log("livemirror: still reused — " + inQuotes(key) + " is unchanged since " + std::to_string(age) + "s, no capture");
    }

    // Why a new still is due, and whether one waits for a pill to stand still first.
    std::vector<std::string> notes;
    // One pill that is still waiting sets this for the whole display and holds back the capture
    // for all of its pills until a later pass.
    bool pending = false;
    for (const auto& [key, tree] : fresh) {
        auto* mirror = mirrorOf(key);
        if (!mirror) continue;
        const std::string prefix = several ? key + " " : "";
        if (mirror->dropped) {
            mirror->lookCandidate = mirror->placeCandidate = false;
            mirror->lookSeen.reset();
            mirror->placeSeen.reset();
            continue;
        }
        // A changed look must be seen unchanged for 450 ms before it calls for a still. Seen at 0
        // ms it becomes the candidate, at 300 ms it is pending, at 500 ms it gives a note. A third
        // look in between starts the wait over, and a return to the old one cancels it.
        if (mirror->look && mirror->still) {
            const auto current = tree.look(tree.frame);
            auto change = PillTree::Look::describeChange(*mirror->look, current);
            if (!change) {
                mirror->lookCandidate = false;
                mirror->lookSeen.reset();
            } else if (!mirror->lookCandidate || !mirror->lookSeen || mirror->lookSeen->look != current) {
                mirror->lookSeen = PillMirror::LookSeen{current, now};
                mirror->lookCandidate = true;
                pending = true;
            } else if (now - mirror->lookSeen->since >= 450ms) {
                notes.push_back(prefix + *change);
            } else {
                pending = true;
            }
            continue;
        }
        // A first still waits until the pill has stayed within 1.5 points of one place for 200 ms.
        // Each larger move restarts that wait but carries the first time along, so a pill that
        // keeps moving gets its still anyway once 2 s have passed.
        if (!mirror->placeCandidate || !mirror->placeSeen) {
            mirror->placeSeen = PillMirror::PlaceSeen{tree.frame, now, now};
            mirror->placeCandidate = true;
            pending = true;
        } else if (std::abs(mirror->placeSeen->frame.minX() - tree.frame.minX()) < 1.5 &&
                   std::abs(mirror->placeSeen->frame.minY() - tree.frame.minY()) < 1.5) {
            if (now - mirror->placeSeen->since >= 200ms) notes.push_back(prefix + "first (" + why + ")");
            else pending = true;
        } else if (now - mirror->placeSeen->first > 2s) {
            notes.push_back(prefix + "first (" + why + ", still moving)");
        } else {
            mirror->placeSeen = PillMirror::PlaceSeen{tree.frame, now, mirror->placeSeen->first};
            pending = true;
        }
    }
    // The reasons below are tried in turn, each only if none before it gave a note, no pill is
    // waiting and no capture is running.
    if (notes.empty() && !pending && !s->snapping)
        if (auto reason = textSnapshotReason(*s, fresh)) notes.push_back(*reason);
    // The bar of a display without the focus is drawn dimmed: a change of focus calls for new stills.
    if (notes.empty() && !pending && !s->snapping && s->snapshots > 0 &&
        std::ranges::any_of(fresh, [&](const PillPair& pair) {
            auto* mirror = mirrorOf(pair.first);
            return mirror && !mirror->dropped;
        })) {
        // Compared with the focus at the last still and not at the last pass, so a focus that left
        // and came back in between calls for nothing.
        const bool focused = frontWindowDisplay() == id;
        if (focused != s->activeAtSnapshot) {
            notes.push_back(std::string("display ") + (focused ? "took" : "lost") + " the focus, the bar's dim went with it");
            scheduleDimRetake();
        }
    }
    if (notes.empty() && !pending && !s->snapping) {
        const bool pictureOnly = std::ranges::any_of(fresh, [&](const PillPair& pair) {
            auto* mirror = mirrorOf(pair.first);
            return mirror && !mirror->dropped && !pair.second.imageChildren(pair.second.frame).empty() &&
                   pair.second.staticTextNodes().empty();
        });
        // Text last moved 50 s ago and the last still 46 s old: stopped is true, the interval is
        // 45 s and one refresh is due. Setting quietRefreshed then brings the interval back to 300
        // s until a text moves again. A picture without text stays at 45 s.
        const bool stopped = !pictureOnly && !s->quietRefreshed && now - s->textMovedAt >= 45s;
        const auto interval = pictureOnly || stopped ? 45s : 300s;
        if (now - s->lastSnapshotAt >= interval) {
            // The timed refresh is for pictures, whose changes the texts cannot show. With no
            // picture among the fresh pills nothing is noted, however old the still is.
            const bool withPictures = std::ranges::any_of(fresh, [&](const PillPair& pair) {
                auto* mirror = mirrorOf(pair.first);
                return mirror && !mirror->dropped && !pair.second.imageChildren(pair.second.frame).empty();
            });
            if (withPictures) {
                if (pictureOnly) {
                    notes.push_back("graphic refresh (45 s, a picture with no text to change)");
                } else if (stopped) {
                    notes.push_back("graphic refresh (45 s, the text stopped moving)");
                    s->quietRefreshed = true;
                } else {
                    notes.push_back("graphic refresh (5 min, no text or size change seen)");
                }
            }
        }
    }

    // No still is taken while a pill's card is open: it is owed until the card closes.
    const bool firstStill = std::ranges::any_of(fresh, [&](const PillPair& pair) {
        auto* mirror = mirrorOf(pair.first);
        return mirror && !mirror->dropped && !mirror->still;
    });
    // A mirror without any still skips the card check, since it has nothing yet to show. The check
    // also runs when there is no new note but a still is owed, which is how the owed one is taken
    // after the card closes.
    if (!pending && !firstStill && !s->snapping && (!notes.empty() || s->owedStill)) {
        const bool cardOpen = (co_await readCardWindows()).open;
        s = side(id);
        if (!s) co_return;
        if (cardOpen) {
            // The first reasons are kept while the card stays open, and later ones are dropped, so
            // the hold is logged once.
            if (!notes.empty() && !s->owedStill) {
                s->owedStill = joinedNotes(notes);
                log(where + "snapshot held — a card is open, the pill is not at rest (" + *s->owedStill + ")");
            }
            notes.clear();
        } else if (s->owedStill) {
            notes.push_back("the card closed (" + *s->owedStill + ")");
            s->owedStill.reset();
        }
    }
    if (!notes.empty() && !pending && !s->snapping) {
        // Set before the wait, so that another pass running during the capture does not start a
        // second one on this side. It is cleared below, together with the owed still, which this
        // capture settles.
        s->snapping = true;
        (void)co_await snapshotPills(id, fresh, joinedNotes(notes));
        s = side(id);
        if (!s) co_return;
        s->owedStill.reset();
        s->snapping = false;
    }

    for (const auto& [key, tree] : fresh) {
        auto* mirror = mirrorOf(key);
        if (!mirror) continue;
        // Stored again because the mirror may have been made anew during the waits, with nothing
        // but its key in common.
        mirror->tree = tree;
        auto bits = bitsOf(tree);
        std::ranges::stable_sort(bits, {}, [](const TextBit& bit) { return bit.frame.minX(); });
        // Stamped with the time the trees came back and not the present one. The waits for card
        // and capture may lie in between, and a later stamp would put the clock's calibration off
        // by that much.
        applyTexts(*mirror, bits, id, why, now, false);
    }
    layOutMirrors(*s);
}

// --- Cards -----------------------------------------------------------------------------------------------

Task<std::string> LiveMirror::openCard(std::string reason, std::optional<DisplayID> display,
                                       std::optional<std::string> key) {
    auto keep = shared_from_this();
    const auto start = MonotonicClock::now();
    // A named display is taken as it is. Without one, the first side that has mirrors is
    // preferred, then the first side at all.
    Side* chosen = display ? side(*display) : nullptr;
    if (!display) {
        auto withMirrors = std::ranges::find_if(sides, [](const Side& s) { return !s.mirrors.empty(); });
        chosen = withMirrors != sides.end() ? &*withMirrors : (sides.empty() ? nullptr : &sides.front());
    }
    // Live mode gone meanwhile (a landed reveal ends it) with a pill named: it is pressed on the
    // main display, so that a card is not left over the revealed bar.
    auto self = hub();
    const auto* displays = self ? self->environment().desktop.displays : nullptr;
    self.reset();
    // Going on without a side needs a pill key, no display named, no sides left and a display
    // service to ask. So a call that names a display whose side is gone ends here with "no
    // display".
    if (!chosen && (display || !key || sides.size() > 0 || !displays)) co_return "no display";
    const DisplayID id = chosen ? chosen->id : displays->mainDisplayID();
    static const std::vector<PillMirror> noMirrors;
    const auto& mirrors = chosen ? chosen->mirrors : noMirrors;
    const PillMirror* picked = nullptr;
    if (key) {
        // An exact key goes before a bare name, because several pills can share a name while a key
        // stands for one mirror. If neither fits, the first mirror is picked.
        for (const auto& mirror : mirrors)
            if (mirror.key == *key) picked = &mirror;
        if (!picked)
            for (const auto& mirror : mirrors)
                if (mirror.copy && mirror.copy->name == *key) {
                    picked = &mirror;
                    break;
                }
    }
    if (!picked && !mirrors.empty()) picked = &mirrors.front();
    const std::optional<std::string> pressKey = key ? key : (picked ? std::optional(picked->key) : std::nullopt);
    // A mirror drawn from memory holds no element, so nothing but a fresh copy is pressed for it.
    const std::optional<AXElement> kept =
        picked && picked->copy ? std::optional(picked->copy->element) : std::nullopt;
    // Copied along with the element because picked points into the side's list, which may be
    // replaced while the press runs on the background executor.
    const std::optional<std::string> pickedKey = picked ? std::optional(picked->key) : std::nullopt;
    auto bounds = displayBounds(id).value_or(Rect{});
    auto reader = pillReader();
    PillPress press{"no pill found", std::nullopt};
    if (reader) {
        auto& back = *Executor::current();
        co_await on(backgroundExecutor());
        press = reader->pressPill(pressKey, kept, bounds);
        co_await on(back);
    }
    // The press may have found a newer copy of the pill. It is stored in the mirror, if that still
    // exists, so later reads and presses start from the element that worked.
    if (press.copy && pickedKey)
        if (auto* s = side(id)) {
            auto mirror = std::ranges::find(s->mirrors, *pickedKey, &PillMirror::key);
            if (mirror != s->mirrors.end()) mirror->copy = press.copy;
        }
    const auto ms = std::to_string(milliseconds(MonotonicClock::now() - start));
    log("livemirror: card — AX press on the pill " + inQuotes(pressKey.value_or("?")) + " (" + reason + ") → " +
        press.text + " in " + ms + "ms");
    co_return press.text + " in " + ms + "ms";
}

// The cards are read before anything else, as the answer chooses the path: this pill's card is up
// and is watched closing, another card is up and is waited out, or none is up and the pill is
// pressed straight away.
Task<void> LiveMirror::clickMirror(std::string name, DisplayID display, std::string key) {
    auto keep = shared_from_this();
    const auto clickedAt = MonotonicClock::now();
    const auto first = co_await readCardWindows();
    const std::string where = " (display " + std::to_string(display) + "; " + first.note + ")";
    if (ownCardUp(first, name)) {
        log("livemirror: click — " + inQuotes(key) + " card open=true action=close result=the click closes it, no press" +
            where);
        co_await watchCardClose(clickedAt, display, key, name);
        co_return;
    }
    if (otherCardUp(first, name)) {
        log("livemirror: click — " + inQuotes(key) + " while " + nameList(first.names) +
            " is open, action=close it first (the click does), then press");
        bool closed = false;
        // Up to 14 reads, 100 ms apart, so about 1.4 s plus the time of the reads. After that the
        // pill is pressed whether or not the other card has gone.
        for (int read = 0; read < 14 && !closed; ++read) {
            (void)co_await sleepFor(100ms);
            closed = !(co_await readCardWindows()).open;
        }
        if (!closed)
            log("livemirror: card " + nameList(first.names) + " still open 1.4s after — pressing " + inQuotes(key) +
                " anyway");
    }
    const auto result = co_await openCard("mirror click", display, key);
    log("livemirror: click — " + inQuotes(key) + " card open=false action=press result=" + result + where);
    PillCards last;
    // Twelve reads make the 1.2 s of the log line below. A card that does not show up in that time
    // is only logged; the press is not repeated.
    for (int read = 0; read < 12; ++read) {
        (void)co_await sleepFor(100ms);
        last = co_await readCardWindows();
        // The pill's name in the list is enough here, even without the open flag. A card with no
        // readable name counts only if that flag is set.
        const bool opened = std::ranges::find(last.names, name) != last.names.end() ||
                            (last.open && std::ranges::none_of(last.names, [](const std::string& n) { return !n.empty(); }));
        if (opened) {
            log("livemirror: card " + inQuotes(name) + " opened " +
                std::to_string(milliseconds(MonotonicClock::now() - clickedAt)) + "ms after the click");
            co_return;
        }
    }
    log("livemirror: card " + inQuotes(name) + " did not open within 1.2s of the press — " + last.note);
}

Task<void> LiveMirror::watchCardClose(MonotonicInstant after, DisplayID display, std::string key, std::string name) {
    auto keep = shared_from_this();
    PillCards last;
    // Another card taking the place of this one also ends the watch, since ownCardUp is then
    // false. If the card is still up after 14 reads, the click did not close it and the pill is
    // pressed instead.
    for (int read = 0; read < 14; ++read) {
        (void)co_await sleepFor(100ms);
        last = co_await readCardWindows();
        if (!ownCardUp(last, name)) {
            log("livemirror: card closed " + std::to_string(milliseconds(MonotonicClock::now() - after)) +
                "ms after the click (" + last.note + ")");
            co_return;
        }
    }
    log("livemirror: card still open 1.4s after the click — pressing the pill (" + last.note + ")");
    const auto result = co_await openCard("click fallback", display, key);
    log("livemirror: click — card open=true action=press (fallback) result=" + result);
}

// --- The Live Activity extra's reads and press -------------------------------------------------------------

Task<std::vector<std::string>> LiveMirror::pillNamesOnBar() {
    auto reader = pillReader();
    if (!reader) co_return std::vector<std::string>{};
    auto& back = *Executor::current();
    co_await on(backgroundExecutor());
    std::vector<std::string> names;
    // Takes the pills without regard to a display and leaves out the system's own. Names are not
    // made unique, so two copies of one pill give two entries.
    for (const auto& copy : reader->pillElements())
        if (!copy.system) names.push_back(copy.name);
    co_await on(back);
    co_return names;
}

// System pills are included in this count, unlike in pillNamesOnBar. A result of 0 can also mean
// that there is no hub, display service or reader.
Task<int> LiveMirror::pillCountOnMainDisplay() {
    auto self = hub();
    auto* displays = self ? self->environment().desktop.displays : nullptr;
    if (!displays) co_return 0;
    const Rect main = displays->mainDisplayBounds();
    self.reset();
    auto copies = co_await readPillCopies(main, {});
    co_return static_cast<int>(copies.size());
}

// Works from the display bounds alone and does not look at sides, so it needs no mirrors. No held
// element is passed, and the copy that the press returns is not stored.
Task<std::string> LiveMirror::pressPillOnMainDisplay(std::optional<std::string> name) {
    auto self = hub();
    auto* displays = self ? self->environment().desktop.displays : nullptr;
    auto reader = pillReader();
    if (!displays || !reader) co_return "no pill found";
    const Rect main = displays->mainDisplayBounds();
    self.reset();
    auto& back = *Executor::current();
    co_await on(backgroundExecutor());
    auto press = reader->pressPill(name, std::nullopt, main);
    co_await on(back);
    co_return press.text;
}

} // namespace trelis
