// A pill's card left open when live mode hands the bar to a normal reveal: the user saw only the
// mirror, so the card would stay behind over the revealed bar. The click that brought the reveal
// closes it on its own; otherwise the pill is pressed to close it, and the card is watched go.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/live/LiveMirrorText.h"
#include "platform/Sleep.h"

namespace trelis {

using namespace std::chrono_literals;

namespace {

// Reads 0.1 s apart: the last about 1.4 s after the check began.
constexpr int cardReads = 14;

} // namespace

Task<void> LiveMirror::closeCardAfterHandOver(std::shared_ptr<LiveMirror> live, std::string why, bool clickCloses) {
    const auto first = co_await live->readCardWindows();
    if (!first.open) co_return;
    std::optional<std::string> title;
    for (const auto& name : first.names)
        if (!name.empty()) {
            title = name;
            break;
        }
    const auto start = MonotonicClock::now();
    if (clickCloses) {
        live->log("livemirror: card open (" + why + ") — the click closes it");
    } else {
        live->log("livemirror: card open (" + why + ") — closing it");
        (void)co_await live->openCard(why, std::nullopt, title);
    }
    for (int read = 1; read <= cardReads; ++read) {
        // A cancelled pause reads the same way.
        (void)co_await sleepFor(100ms);
        if (!(co_await live->readCardWindows()).open) {
            live->log("livemirror: card closed " + std::to_string(livetext::milliseconds(MonotonicClock::now() - start)) +
                      "ms after (" + why + ")");
            co_return;
        }
    }
    live->log("livemirror: card still open 1.4s after (" + why + ")" + (clickCloses ? " — pressing the pill" : ""));
    if (clickCloses) (void)co_await live->openCard(why, std::nullopt, title);
}

Task<void> LiveMirror::closeOpenCard(std::string why) {
    const auto cards = co_await readCardWindows();
    if (!cards.open) co_return;
    log("livemirror: card open (" + why + ") — closing it");
    std::optional<std::string> title;
    for (const auto& name : cards.names)
        if (!name.empty()) {
            title = name;
            break;
        }
    (void)co_await openCard(why, std::nullopt, title);
}

} // namespace trelis
