/*
 * Reads layout text from outside, matches its entries to the items on the bar and merges a drawn
 * order with a current one. `decode` goes from text to JSON to raw records to a `Layout`, and each
 * check that fails ends it with a `Failure`. `plan` takes that layout and the board, places
 * entries in document order, then adds the movable items left over; a shared set of used keys
 * keeps an item from getting two slots. `mergeOrder` stands apart and works on plain lists of
 * identities.
 */
#include "core/model/LayoutRestore.h"

#include "core/model/AutomationLink.h"
#include "core/model/JSONCoding.h"
#include "core/model/PlainText.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace trelis::LayoutRestore {

namespace {

// --- Reading --------------------------------------------------------------------------------

struct RawItem {
    // Texts as the document gives them, untrimmed and possibly blank; `decode` judges them later.
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> kind;
};

struct RawSection {
    // The word as written. It becomes a `Section` only in `decode`, so an unknown word is refused
    // there and not while reading the raw records.
    std::string section;
    std::vector<RawItem> items;
};

struct RawDocument {
    std::optional<std::int64_t> format;
    std::vector<RawSection> sections;
};

// Missing or null is absent; anything but a string fails.
std::optional<std::optional<std::string>> optionalString(const Json& object, std::string_view key) {
    return JSONCoding::readOptional(object, key, JSONCoding::readString);
}

std::optional<RawItem> rawItem(const Json& value) {
    // `member` gives nullptr for a value that is no object, so without this test a bare 5 would
    // pass as an item with three absent fields and be dropped quietly instead of failing the
    // document.
    if (!value.is_object()) {
        return std::nullopt;
    }
    auto id = optionalString(value, "id");
    auto name = optionalString(value, "name");
    auto kind = optionalString(value, "kind");
    if (!id || !name || !kind) {
        return std::nullopt;
    }
    return RawItem{std::move(*id), std::move(*name), std::move(*kind)};
}

std::optional<RawSection> rawSection(const Json& value) {
    const Json* word = JSONCoding::member(value, "section");
    const Json* items = JSONCoding::member(value, "items");
    if (word == nullptr || items == nullptr) {
        return std::nullopt;
    }
    auto text = JSONCoding::readString(*word);
    auto list = JSONCoding::listFrom(*items, rawItem);
    if (!text || !list) {
        return std::nullopt;
    }
    return RawSection{std::move(*text), std::move(*list)};
}

std::optional<RawDocument> rawDocument(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    // A missing format is accepted and stays absent; one that is present but no exact integer,
    // such as the string "1", fails the document.
    const auto format = JSONCoding::readOptional(value, "format", JSONCoding::readInt);
    const Json* sections = JSONCoding::member(value, "sections");
    if (!format || sections == nullptr) {
        return std::nullopt;
    }
    auto list = JSONCoding::listFrom(*sections, rawSection);
    if (!list) {
        return std::nullopt;
    }
    return RawDocument{*format, std::move(*list)};
}

// White space and line breaks cut from both ends; blank gives none.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const std::string_view kept = PlainText::trimmed(*text);
    // Blank turns into absent here, so later code need only ask whether a text is present.
    if (kept.empty()) {
        return std::nullopt;
    }
    return std::string(kept);
}

using PlainText::asciiLowercased;

// --- Matching by name -----------------------------------------------------------------------

// A name with letter case and diacritics taken out, so that "Café" and "CAFE" compare equal.
std::string foldedName(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // One check covers both calls, because ICU functions do nothing once the status holds a
    // failure. Each failure in this function falls back to ASCII lower case, so the name can still
    // be compared.
    if (U_FAILURE(status)) {
        return asciiLowercased(name);
    }
    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    // Decomposing has to come before the marks are removed: a composed "é" is a single letter with
    // no separate mark to take out. "Café" becomes "Cafe" plus an accent, then "Cafe", then
    // "cafe".
    const icu::UnicodeString decomposed = nfd->normalize(source, status);
    if (U_FAILURE(status)) {
        return asciiLowercased(name);
    }
    icu::UnicodeString bare = PlainText::withoutNonSpacingMarks(decomposed);
    bare.foldCase();
    const icu::UnicodeString composed = nfc->normalize(bare, status);
    if (U_FAILURE(status)) {
        return asciiLowercased(name);
    }
    std::string out;
    composed.toUTF8String(out);
    return out;
}

void append(std::map<Section, std::vector<Slot>>& drawing, Section section, Slot slot) {
    // `operator[]` creates the section's list with its first slot, which is why sections without
    // slots never appear in `Plan::order`.
    drawing[section].push_back(std::move(slot));
}

} // namespace

std::string Entry::label() const {
    if (name) {
        return *name;
    }
    if (id) {
        return *id;
    }
    return "?";
}

std::expected<Layout, Failure> decode(std::string_view text) {
    // Checked before parsing, so an oversized text costs no parse. A text of exactly 262144 bytes
    // still passes.
    if (text.size() > maxBytes) {
        return std::unexpected(Failure::notALayout());
    }
    const auto json = JSONCoding::parse(text);
    if (!json) {
        return std::unexpected(Failure::notALayout());
    }
    const auto document = rawDocument(*json);
    if (!document) {
        return std::unexpected(Failure::notALayout());
    }
    // Reached only when the raw shape could be read, so a newer document of another shape is
    // reported as `notALayout`. An absent format counts as readable.
    if (document->format && *document->format > 1) {
        return std::unexpected(Failure::newerFormat(*document->format));
    }
    // Counts raw items over all sections, including blank ones dropped below: 1000 pass, 1001 do
    // not.
    std::size_t itemCount = 0;
    for (const auto& section : document->sections) {
        itemCount += section.items.size();
    }
    if (document->sections.empty() || itemCount > maxItems) {
        return std::unexpected(Failure::notALayout());
    }

    Layout layout;
    for (const auto& raw : document->sections) {
        const auto section = AutomationLink::sectionWord(raw.section);
        if (!section) {
            return std::unexpected(Failure::notALayout());
        }
        std::vector<Entry> entries;
        for (const auto& item : raw.items) {
            auto id = trimmed(item.id);
            auto name = trimmed(item.name);
            // Nothing is left to match or label such an item by, so it is dropped, even if its
            // kind says separator.
            if (!id && !name) {
                continue;
            }
            // Either sign is enough, so an identity that is a separator's counts even when the
            // kind is missing or says otherwise. This must be worked out before `id` is moved into
            // the entry.
            const bool separator = (item.kind && asciiLowercased(*item.kind) == "separator") ||
                                   (id && ItemID{*id}.isSeparator());
            entries.push_back(Entry{std::move(id), std::move(name), separator});
        }
        layout.sections.emplace_back(*section, std::move(entries));
    }
    return layout;
}

Plan plan(const Layout& layout, const std::map<Section, std::vector<BoardItem>>& board,
          const std::function<bool(const ItemID&)>& canPlace) {
    const auto boardOf = [&](Section section) -> const std::vector<BoardItem>& {
        // Static, so that the reference returned for a section the board lacks stays valid after
        // the call.
        static const std::vector<BoardItem> none;
        const auto found = board.find(section);
        return found == board.end() ? none : found->second;
    };

    // Holds pointers into `board`, not copies, in one list across the sections, because names are
    // matched over the whole bar.
    std::vector<const BoardItem*> everything;
    std::unordered_set<ItemID> boardKeys;
    for (const Section section : allSections) {
        for (const auto& item : boardOf(section)) {
            everything.push_back(&item);
            boardKeys.insert(item.key);
        }
    }
    // Gathered from the whole layout first, so that a separator named near the end is not given
    // away to an unnamed entry nearer the start.
    std::unordered_set<ItemID> named;
    for (const auto& [section, entries] : layout.sections) {
        for (const auto& entry : entries) {
            if (entry.id) {
                named.insert(ItemID{*entry.id});
            }
        }
    }
    // Separators the layout does not name are free to take an unnamed separator entry.
    std::map<Section, std::vector<ItemID>> pools;
    for (const Section section : allSections) {
        for (const auto& item : boardOf(section)) {
            // Pools are kept by section, so a separator is reused only in the section where it
            // already stands.
            if (item.key.isSeparator() && !named.contains(item.key) && canPlace(item.key)) {
                pools[section].push_back(item.key);
            }
        }
    }
    // Runs index for index with `everything`, so the two must be filled in the same order. Each
    // board name is folded once here instead of once for each entry.
    std::vector<std::string> foldedBoardNames;
    foldedBoardNames.reserve(everything.size());
    for (const BoardItem* item : everything) {
        foldedBoardNames.push_back(foldedName(item->name));
    }

    Plan result;
    std::unordered_set<ItemID> used;
    std::size_t newSeparators = 0;
    std::map<Section, std::size_t> poolNext;

    const auto place = [&](Section section, const ItemID& key) {
        // An item named twice goes where it was named first; one that may not move stays put.
        if (used.contains(key) || !canPlace(key)) {
            return;
        }
        used.insert(key);
        append(result.order, section, Slot::item(key));
    };

    for (const auto& [section, entries] : layout.sections) {
        for (const auto& entry : entries) {
            // An identity on the bar settles the entry, whatever its name or kind. If `place` then
            // declines it, the entry still does not count as missing. An identity not on the bar
            // falls through to the rules below.
            if (entry.id && boardKeys.contains(ItemID{*entry.id})) {
                place(section, ItemID{*entry.id});
                continue;
            }
            if (entry.isSeparator) {
                std::optional<ItemID> reused;
                auto& pool = pools[section];
                auto& next = poolNext[section];
                // `next` belongs to the section and persists between entries, so each candidate is
                // offered once. A candidate may be used already, since a match by name can also
                // place a separator.
                while (!reused && next < pool.size()) {
                    const ItemID& candidate = pool[next++];
                    if (!used.contains(candidate)) {
                        reused = candidate;
                    }
                }
                if (reused) {
                    used.insert(*reused);
                    append(result.order, section, Slot::item(*reused));
                } else if (newSeparators < maxNewSeparators) {
                    ++newSeparators;
                    append(result.order, section, Slot::newSeparator());
                } else {
                    result.missing.push_back(entry);
                }
                continue;
            }
            if (entry.name) {
                const std::string wanted = foldedName(*entry.name);
                const BoardItem* match = nullptr;
                std::size_t matches = 0;
                for (std::size_t index = 0; index < everything.size(); ++index) {
                    if (foldedBoardNames[index] == wanted) {
                        match = everything[index];
                        ++matches;
                    }
                }
                // Only a single match over all sections counts. With two items called "Clock" the
                // name does not tell which is meant, so the entry is reported as missing.
                if (matches == 1) {
                    place(section, match->key);
                } else {
                    result.missing.push_back(entry);
                }
                continue;
            }
            result.missing.push_back(entry);
        }
    }

    // Items the layout does not mention stay in their section, after the drawn ones.
    for (const Section section : allSections) {
        for (const auto& item : boardOf(section)) {
            // With A, B and C in a section and a layout that draws only C there, the result is C,
            // A, B. Items that may not move get no slot, so the plan does not list them at all.
            if (!used.contains(item.key) && canPlace(item.key)) {
                used.insert(item.key);
                append(result.order, section, Slot::item(item.key));
            }
        }
    }
    return result;
}

std::vector<ItemID> mergeOrder(const std::vector<ItemID>& drawn, const std::vector<ItemID>& current,
                               const std::set<ItemID>& excluded) {
    std::vector<ItemID> result = drawn;
    const std::unordered_set<ItemID> inDrawn(drawn.begin(), drawn.end());
    // The last place in `current` held by a drawn item. Items up to it are put back next to their
    // neighbours, later ones go to the end; if nothing is shared, all go to the end in their
    // current order.
    std::optional<std::size_t> lastShared;
    for (std::size_t index = 0; index < current.size(); ++index) {
        if (inDrawn.contains(current[index])) {
            lastShared = index;
        }
    }
    std::optional<ItemID> anchor;
    for (std::size_t index = 0; index < current.size(); ++index) {
        const ItemID& id = current[index];
        // Comes before the anchor is set, so an excluded item is neither put back nor used as a
        // neighbour. One that is already in `drawn` stays there.
        if (excluded.contains(id)) {
            continue;
        }
        if (inDrawn.contains(id)) {
            anchor = id;
            continue;
        }
        // With `drawn` C, A and `current` X, A, Y, C, Z, the last shared index is 3. X has no
        // anchor and goes to the front, Y goes right after A, and Z at index 4 is appended, which
        // gives X, C, A, Y, Z.
        if (lastShared && index <= *lastShared) {
            auto at = result.begin();
            if (anchor) {
                // Searched afresh each time, because an insertion shifts positions and can
                // invalidate iterators.
                const auto found = std::find(result.begin(), result.end(), *anchor);
                if (found != result.end()) {
                    at = found + 1;
                }
            }
            result.insert(at, id);
            // The item just put back becomes the anchor, so several missing neighbours in a row
            // keep their order instead of being reversed.
            anchor = id;
        } else {
            result.push_back(id);
        }
    }
    return result;
}

} // namespace trelis::LayoutRestore
