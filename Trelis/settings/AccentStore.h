#pragma once

// The accent colour the person picked: six presets with fixed light and dark tones, or a colour of
// their own whose tones are derived. The one store keeps the choice and the custom colour in the
// program's defaults ("trelis.accent", "trelis.accent.custom"). Main thread only.

#include "Trelis/Observed.h"
#include "platform/view/ViewStyle.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trelis {

class UserDefaults;

enum class AccentChoice { purple, pink, orange, green, blue, indigo, custom };

inline constexpr std::array<AccentChoice, 7> allAccentChoices{AccentChoice::purple, AccentChoice::pink,
                                                              AccentChoice::orange, AccentChoice::green,
                                                              AccentChoice::blue,   AccentChoice::indigo,
                                                              AccentChoice::custom};

std::string_view toRaw(AccentChoice choice);
std::optional<AccentChoice> accentChoiceFromRaw(std::string_view raw);
std::string label(AccentChoice choice);

class AccentStore {
public:
    // The application's store, made on first use from the program's defaults.
    static AccentStore& shared();
    explicit AccentStore(std::shared_ptr<UserDefaults> defaults);

    Observed<AccentChoice> choice{AccentChoice::purple};
    Observed<std::optional<std::uint32_t>> customHex;

    // Each write saves its key at once, also when the value is unchanged (then nobody is told).
    void setChoice(AccentChoice value);
    void setCustomHex(std::optional<std::uint32_t> value);

    // The choice's tone pair (dark tone in the upper 32 bits): the preset's, or the custom
    // colour's derived pair (of 0x7E5FF2 while none is stored).
    std::uint64_t tones(AccentChoice of) const;
    // The tone of the current choice for a scheme, as the views draw it: an opaque colour
    // (0xAARRGGBB).
    std::uint32_t accent(ColourScheme scheme) const;
    // The opaque colour of text on an accent fill in a scheme: white where it contrasts enough.
    std::uint32_t onAccentColor(AccentChoice of, ColourScheme scheme) const;

private:
    std::shared_ptr<UserDefaults> defaults;
};

// The tone of a pair an appearance draws with.
std::uint32_t accentDynamicColorProvider(ColourScheme scheme, std::uint64_t tones);

} // namespace trelis
