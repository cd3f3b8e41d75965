#pragma once

// The reveal animation setting shown as a showcase: one card per animation with a drawn miniature
// menu bar that plays the animation when the pointer moves onto the card; a click chooses it. The
// window that shows it keeps it and draws it again when `redraw` asks. Main thread only.

#include "Trelis/settings/SettingsView.h"
#include "core/bar/RevealAnimation.h"
#include "platform/Task.h"
#include "platform/view/View.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace trelis {

// The miniature bar of a style, concealed or revealed.
struct MockBar {
    RevealAnimation style = RevealAnimation::smooth;
    bool revealed = true;
    ViewColour ink;
    View body() const;
};

class AnimationShowcase {
public:
    static constexpr auto pause = std::chrono::milliseconds(250);

    AnimationShowcase(std::function<void()> redraw);
    ~AnimationShowcase();

    // `reduceMotion`: the system's setting, read by the window.
    View body(Binding<RevealAnimation> selection, bool reduceMotion);
    // The pointer entered a card: its preview plays once from the concealed look.
    void play(RevealAnimation style, bool reduceMotion);
    // The showcase left the screen: running previews stop where they are (a bar stopped in its
    // pause stays concealed until its next preview), and no card is under the pointer.
    void left();

    struct Card {
        bool hovered = false;
        bool revealed = true;
        int reveals = 0;  // counts reveals, so only a reveal animates
        std::optional<TaskHandle<void>> playing;
    };
    const Card& card(RevealAnimation style) { return cards[style]; }

private:
    View cardView(RevealAnimation style, const std::string& title, bool selected, std::function<void()> select, bool reduceMotion);

    std::function<void()> redraw;
    std::map<RevealAnimation, Card> cards;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace trelis
