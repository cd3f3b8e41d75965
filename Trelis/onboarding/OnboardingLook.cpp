/*
 * Turns the palette constants and the stored accent into colours, and builds the two button kinds
 * from them. Each button styles a text label and hands it, with the caller's action, to a plain
 * button. Nothing is cached here, so the accent is looked up again on each call.
 */
#include "Trelis/onboarding/OnboardingLook.h"

#include "Trelis/settings/AccentStore.h"

namespace trelis::OnboardingLook {

ViewColour inkColour(double opacity) { return ViewColour::fixed(ink).withOpacity(opacity); }
ViewColour softInk() { return inkColour(0.55); }
// The OR fills only the alpha byte: a stored 0x00336699 becomes 0xFF336699.
std::uint32_t accentARGB() { return 0xFF000000u | AccentStore::shared().accent(ColourScheme::dark); }
ViewColour accent(double opacity) { return ViewColour::fixed(accentARGB()).withOpacity(opacity); }

Animation quickSpring() { return Animation::spring(0.45, 0.82); }
Animation softSpring() { return Animation::spring(0.7, 0.85); }

} // namespace trelis::OnboardingLook

namespace trelis {

View AmberButtonStyle::button(std::string title, std::function<void()> action) {
    using namespace OnboardingLook;
    // Read before the title is moved into the text: the run has to span the whole label, and a
    // moved-from string has no dependable length.
    const auto size = title.size();
    auto label = Views::text(std::move(title), {TextRun{0, size, FontWeight::semibold, false, 0}})
                     .font({13, true})
                     .foreground(ViewColour::fixed(background))
                     .padding({9, 18, 9, 18})
                     .background(Views::capsule(accent()))
                     .whilePressed(0.96, 1, quickSpring());
    return Views::button(std::move(label), std::move(action), ButtonStyle::plain);
}

View GhostButtonStyle::button(std::string title, std::function<void()> action) {
    using namespace OnboardingLook;
    const auto size = title.size();
    auto label = Views::text(std::move(title), {TextRun{0, size, FontWeight::medium, false, 0}})
                     .font({13, false})
                     .foreground(softInk())
                     .padding({9, 12, 9, 12})
                     .whilePressed(1, 0.6);
    return Views::button(std::move(label), std::move(action), ButtonStyle::plain);
}

} // namespace trelis
