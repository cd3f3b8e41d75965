/*
 * Debugging aids for the bar pictures: a picture pass can be started by hand and its outcome
 * logged, and pictures can be written out as PNG files under Library/Logs/Ambrel in the folder
 * ambrelHome gives. The two dump methods use separate folders, and both send their file names
 * through fileNameOf first. dumpPictures works only while a user default switches it on, and it
 * logs the geometry before writing, so the log line is there even when a picture has no image.
 */
#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "platform/AmbrelHome.h"
#include "platform/PNG.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <chrono>
#include <cmath>

namespace trelis {

namespace {

// Names come from item identities, which other programs choose: every character that could leave
// the folder or cut the name short ("/", NUL, control characters) becomes "_" with ":", and a
// name is kept short enough for any file system.
constexpr std::size_t longestName = 200;

std::string fileNameOf(const std::string& name) {
    std::string safe;
    for (char c : name) {
        // Without the cast, UTF-8 bytes from 0x80 up could be negative where char is signed, would
        // pass the "< 0x20" test and be replaced.
        const auto byte = static_cast<unsigned char>(c);
        safe += c == '/' || c == ':' || byte < 0x20 || byte == 0x7F ? '_' : c;
    }
    if (safe.size() > longestName) {
        // The byte at the cut is the first one dropped. If a three-byte character fills bytes 199
        // to 201, byte 200 is a continuation byte, so the cut moves back to 199 and the whole
        // character goes.
        std::size_t cut = longestName;
        // Never split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
        safe.resize(cut);
    }
    return safe;
}

std::string whole(double points) { return std::to_string(static_cast<long long>(std::trunc(points))); }

std::string runText(const ClosedRange<double>& run) { return whole(run.lowerBound) + ".." + whole(run.upperBound); }

} // namespace

Task<void> TransitionCoordinator::debugPassStart(bool alwaysHiddenToo) {
    RunLoop::assertMainThread();
    std::set<Section> sections{Section::hidden};
    if (alwaysHiddenToo) sections.insert(Section::alwaysHidden);
    std::set<ItemID> items;
    if (auto hub = appState.lock())
        for (const auto& [item, section] : hub->settings->sectionModel.assignments)
            if (sections.contains(section)) items.insert(item);
    // Holds the coordinator alive until the awaited pass has ended.
    auto self = shared_from_this();
    auto passing = runPicturePass(sections, std::move(items), true, nullptr);
    const auto result = co_await std::move(passing);
    if (auto hub = appState.lock())
        hub->log(result ? "pass: debug — " + std::to_string(result->pictures.size()) + " picture(s)"
                        : std::string("pass: debug — no pass"));
}

bool TransitionCoordinator::dumpPassPicture(const std::vector<BarSnapshot>& pictures, const std::string& name) {
    RunLoop::assertMainThread();
    // Only the first picture is written; an empty list, or a first picture without an image, gives
    // false.
    if (pictures.empty() || !pictures.front().image) return false;
    const auto folder = ambrelHome() / "Library/Logs/Ambrel/pass";
    createPrivateFolders(folder);
    return PNG::write(*pictures.front().image, folder / (fileNameOf(name) + ".png")).has_value();
}

void TransitionCoordinator::dumpPictures(const std::vector<BarSnapshot>& pictures, const std::string& label,
                                         std::optional<Run> keep, const std::vector<Run>& punch) {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    if (!hub || !hub->environment().defaults ||
        !hub->environment().defaults->boolValue("trelis.debug.dumpPictures").value_or(false))
        return;
    const auto folder = ambrelHome() / "Library/Logs/Ambrel/pictures";
    createPrivateFolders(folder);
    // One stamp serves all the files of a call, so they sort together; the label and left edge
    // complete each name.
    const auto stamp =
        std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::now().time_since_epoch()).count();

    std::string spans;
    for (const auto& picture : pictures)
        spans += (spans.empty() ? "" : " ") + whole(picture.windowFrame.minX()) + ".." + whole(picture.windowFrame.maxX());
    std::string punches;
    for (const auto& run : punch) punches += (punches.empty() ? "" : ",") + runText(run);
    hub->log("picture: " + label + " " + std::to_string(pictures.size()) + " snap(s) [" + spans + "] keep " +
             (keep ? runText(*keep) : std::string("none")) + " punch " + punches);

    for (const auto& picture : pictures) {
        if (!picture.image) continue;
        const auto file = std::to_string(stamp) + "_" + label + "_x" + whole(picture.windowFrame.minX());
        (void)PNG::write(*picture.image, folder / (fileNameOf(file) + ".png"));
    }
}

} // namespace trelis
