/*
 * Holds the accent choice and the custom colour as observed values and mirrors each write to the
 * user defaults. The constructor loads both keys, and the setters update the value and then its
 * key. Colours are worked out on demand: tones gives a light and dark pair for a choice, and
 * accentDynamicColorProvider takes the one a scheme needs, for accent and onAccentColor alike.
 */
#include "Trelis/settings/AccentStore.h"

#include "core/model/AccentColor.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <cstdio>

namespace trelis {

namespace {

constexpr std::uint32_t defaultCustom = 0x7E5FF2;

} // namespace

// These strings are what the defaults hold, so changing one makes choices saved under it
// unreadable.
std::string_view toRaw(AccentChoice choice) {
    switch (choice) {
    case AccentChoice::purple: return "purple";
    case AccentChoice::pink: return "pink";
    case AccentChoice::orange: return "orange";
    case AccentChoice::green: return "green";
    case AccentChoice::blue: return "blue";
    case AccentChoice::indigo: return "indigo";
    case AccentChoice::custom: return "custom";
    }
    return {};
}

// Searches with toRaw, so the two can't drift apart. The match is exact: "Purple" finds nothing.
std::optional<AccentChoice> accentChoiceFromRaw(std::string_view raw) {
    for (auto choice : allAccentChoices)
        if (toRaw(choice) == raw) return choice;
    return std::nullopt;
}

std::string label(AccentChoice choice) {
    switch (choice) {
    case AccentChoice::purple: return "Purple";
    case AccentChoice::pink: return "Pink";
    case AccentChoice::orange: return "Orange";
    case AccentChoice::green: return "Green";
    case AccentChoice::blue: return "Blue";
    case AccentChoice::indigo: return "Indigo";
    case AccentChoice::custom: return "Choose your own";
    }
    return {};
}

AccentStore& AccentStore::shared() {
    RunLoop::assertMainThread();
    static AccentStore store(UserDefaults::standard());
    return store;
}

AccentStore::AccentStore(std::shared_ptr<UserDefaults> defaults) : defaults(std::move(defaults)) {
    // Without defaults the store works in memory only. `this->` is needed because the parameter of
    // the same name has been moved from.
    if (!this->defaults) return;
    // Read before the choice, whose check below depends on it. Loading sets the values directly
    // rather than through the setters, so nothing is written back.
    if (auto hex = this->defaults->string("trelis.accent.custom")) customHex.set(storedAccentHex(*hex));
    // A custom choice without a readable colour of its own starts as purple; its key stays.
    if (auto raw = this->defaults->string("trelis.accent"))
        if (auto stored = accentChoiceFromRaw(*raw); stored && !(*stored == AccentChoice::custom && !customHex.get()))
            choice.set(*stored);
}

void AccentStore::setChoice(AccentChoice value) {
    choice.set(value);
    if (defaults) defaults->set("trelis.accent", std::string(toRaw(value)));
}

void AccentStore::setCustomHex(std::optional<std::uint32_t> value) {
    // Dropping the upper byte keeps the text below at six digits, which with its terminator fits
    // the buffer: 0x00000F is saved as "00000F".
    if (value) *value &= 0xFFFFFF;
    customHex.set(value);
    if (!defaults) return;
    if (!value) {
        defaults->remove("trelis.accent.custom");
        return;
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06X", *value);
    defaults->set("trelis.accent.custom", std::string(digits));
}

std::uint64_t AccentStore::tones(AccentChoice of) const {
    switch (of) {
    case AccentChoice::purple: return tonePair(0x6841ED, 0x7E5FF2);
    case AccentChoice::pink: return tonePair(0xD1408E, 0xE993D1);
    case AccentChoice::orange: return tonePair(0xD4660A, 0xF6AB6B);
    case AccentChoice::green: return tonePair(0x1E9447, 0x7BD77F);
    case AccentChoice::blue: return tonePair(0x0A7AD1, 0x69C6FA);
    case AccentChoice::indigo: return tonePair(0x5061DC, 0x9CAFFE);
    // Derived on each call, so it follows customHex without a cached pair to refresh.
    case AccentChoice::custom: return accentTonePair(customHex.get().value_or(defaultCustom));
    }
    return 0;
}

std::uint32_t AccentStore::accent(ColourScheme scheme) const {
    return 0xFF000000u | accentDynamicColorProvider(scheme, tones(choice.get()));
}

std::uint32_t AccentStore::onAccentColor(AccentChoice of, ColourScheme scheme) const {
    const auto tone = accentDynamicColorProvider(scheme, tones(of));
    // White is kept from a contrast of 3.5 upward. On a white tone the ratio is 1, so the text
    // turns dark.
    return contrastRatio(0xFFFFFF, tone) >= 3.5 ? 0xFFFFFFFFu : 0xFF1A1A1Au;
}

// Any scheme other than dark gets the light tone.
std::uint32_t accentDynamicColorProvider(ColourScheme scheme, std::uint64_t pair) {
    return scheme == ColourScheme::dark ? darkTone(pair) : lightTone(pair);
}

} // namespace trelis
