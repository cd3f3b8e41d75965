#pragma once

// A small drawn menu bar that shows the program's one idea: icons left of the chevron are tucked
// away, icons right of it stay. Looping, the left-hand icons fold behind the chevron and come
// back; interactive, a highlighted star waits right of the chevron until the person drags it more
// than 46 points to the left, where it stays tucked for the life of the bar. It draws no real
// items and touches no system state. Main thread only.

#include "platform/view/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trelis {

class DemoBar final : public std::enable_shared_from_this<DemoBar> {
public:
    enum class Mode { interactive, loop };

    static constexpr double height = 44;
    // A drag ending further left than this tucks the star.
    static constexpr double tuckDistance = 46;

    // `tucked` (interactive only) hears the star being tucked; `changed` asks for a redraw.
    static std::shared_ptr<DemoBar> make(Mode mode, std::function<void()> changed, std::function<void()> tucked = {});

    View body() const;

    const Mode mode;
    const std::vector<std::string> hideableSymbols{"cube", "leaf", "moon", "paperplane"};
    const std::vector<std::string> stayingSymbols{"wifi", "battery.75percent", "clock"};
    bool hidden = false;
    double dragOffset = 0;
    bool dragTucked = false;
    // The tucked star has grown from its entering size.
    bool starGrown = false;

private:
    DemoBar(Mode mode, std::function<void()> changed, std::function<void()> tucked);
    void dragChanged(double translation);
    void dragEnded(double translation);
    Task<void> loop();

    std::function<void()> changed;
    std::function<void()> tucked;
    int settles = 0;  // drops so far: each springs the star back
};

} // namespace trelis
