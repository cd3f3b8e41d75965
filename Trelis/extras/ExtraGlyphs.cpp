/*
 * Chooses the glyphs and symbol names that stand for the extras, and computes the few that are
 * drawn here. An `Image` is mostly a description: a kind, a name and a size, where a drawn one is
 * identified by its name and `drawnGlyph` supplies the path for a name it knows. Symbol choices
 * ask the image service whether the preferred name exists and otherwise fall back to another.
 * Nothing is cached, so each call looks again.
 */
#include "Trelis/extras/ExtraGlyphs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace trelis::ExtraGlyphs {
namespace {

// Compares whole entries of a list separated by ", ", ignoring case: "Siri, TimeMachine" names
// both extras, while "SiriX" names neither.
bool namesExtra(const std::string& title, std::string_view extra) {
    std::size_t at = 0;
    while (at <= title.size()) {
        auto end = title.find(", ", at);
        auto part = title.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The casts matter because `tolower` is undefined for negative values, which a plain char
        // may hold.
        if (std::ranges::equal(part, extra, [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
        if (end == std::string::npos) break;
        at = end + 2;
    }
    return false;
}

// Marked as a template, so these drawings take the colour of their surroundings.
Image drawn(std::string name, Size size) { return Image{Image::Kind::drawn, std::move(name), size, true, ""}; }

// ---- The drawings, in a square of 34 units, y down ----

constexpr double designSide = 34;

// A piece of a ring between two radii, from one angle to another (degrees clockwise from three
// o'clock), as its own closed figure.
void band(Path& path, Point centre, double inner, double outer, double from, double to) {
    // The outer arc runs forward and the inner one back, so the outline closes without crossing
    // itself.
    path.move(onCircle(centre, outer, from)).arc(centre, outer, from, to, true);
    path.line(onCircle(centre, inner, to)).arc(centre, inner, to, from, false).close();
}

// Made of two halves because a full turn would start and end at the same point, leaving an arc
// without distinct ends.
void ring(Path& path, Point centre, double inner, double outer) {
    band(path, centre, inner, outer, 0, 180);
    band(path, centre, inner, outer, 180, 360);
}

} // namespace

// Siri's glyph is also the answer for a title that names neither extra.
Image systemExtrasGlyph(const std::string& title, const DesktopServices& desktop) {
    const bool timeMachine = namesExtra(title, "TimeMachine");
    const bool siri = namesExtra(title, "Siri");
    if (timeMachine && siri) return siriAndTimeMachineGlyph();
    if (timeMachine) return timeMachineGlyph(desktop);
    return siriGlyph(desktop);
}

Image siriAndTimeMachineGlyph() { return drawn("systemExtras.timeMachineSiri", {20, 20}); }

Image timeMachineGlyph(const DesktopServices& desktop) {
    return Image{Image::Kind::symbol, timeMachineSymbol(desktop), {16, 16}, true, "Time Machine"};
}

// Tries the system's own menu icon, then the symbol, then the drawing, so there is always an
// image. All three end up as templates.
Image siriGlyph(const DesktopServices& desktop) {
    std::optional<Image> image;
    if (desktop.images) {
        image = desktop.images->bundleResource("/System/Library/CoreServices/Siri.bundle", "SiriMenuIcon");
        if (!image) {
            image = desktop.images->symbol("siri");
            if (image) image->accessibilityDescription = "Siri";
        }
    }
    if (!image) image = drawn("siri", {16, 16});
    image->isTemplate = true;
    return *image;
}

Image airDropGlyph() { return drawn("airdrop", {17, 17}); }

// Only "siri" has a path here; other names give none.
std::optional<Path> drawnGlyph(const std::string& name) {
    std::optional<Path> path;
    if (name == "siri") {
        path.emplace();
        // An outer radius of 15 around (17, 17) spans 2 to 32 and leaves a margin of 2 units on
        // each side.
        ring(*path, {17, 17}, 12.5, 15);
        // Left edge and height of the three bars, each 3 wide and centred on y = 17: the first
        // runs from 13 to 21. The middle one, at 15.5, is centred across the ring as well.
        for (auto [x, height] : {std::pair{10.0, 8.0}, {15.5, 16.0}, {21.0, 10.0}})
            path->roundedRect(Rect::make(x, 17 - height / 2, 3, height), 1.5);
    }
    if (!path) return std::nullopt;
    path->designSize = Size{designSide, designSide};
    // The rings are two outlines each: what lies between them is filled, their middles are not.
    path->evenOdd = true;
    return path;
}

std::string timeMachineSymbol(const DesktopServices& desktop) {
    constexpr const char* rotating = "clock.arrow.trianglehead.counterclockwise.rotate.90";
    // Without an image service the newer name cannot be confirmed, so the fallback is returned.
    if (desktop.images && desktop.images->symbol(rotating)) return rotating;
    return "clock.arrow.circlepath";
}

// The result is not always a symbol name: the "resource:" prefix marks a picture found in the
// system's bundle, and whoever draws it has to tell the two apart.
std::string timeMachineBackingUpSymbol(const DesktopServices& desktop) {
    if (desktop.images)
        if (auto own = desktop.images->bundleResource("/System/Library/CoreServices/Menu Extras/TimeMachine.menu",
                                                      "time_machine_backingup"))
            return "resource:" + own->name;
    if (desktop.images && desktop.images->symbol("clock.arrow.2.circlepath")) return "clock.arrow.2.circlepath";
    return "clock.arrow.circlepath";
}

std::string timeMachineFailedSymbol(const DesktopServices& desktop) {
    constexpr const char* newer = "exclamationmark.arrow.trianglehead.counterclockwise.rotate.90";
    if (desktop.images && desktop.images->symbol(newer)) return newer;
    return "exclamationmark.arrow.circlepath";
}

std::string airDropSymbol(const DesktopServices& desktop) {
    if (desktop.images && desktop.images->symbol("airdrop")) return "airdrop";
    return "dot.radiowaves.left.and.right";
}

std::string symbolName(const ExtraItemSpec& spec, const DesktopServices& desktop) {
    // There is no default case, so a compiler that checks switches over enumerations can point out
    // a kind added later.
    switch (spec.kind) {
    case ExtraKind::mediaControls: return "playpause.fill";
    case ExtraKind::cameraMicIndicator: return "video.fill";
    case ExtraKind::airdrop: return airDropSymbol(desktop);
    // A symbol stored in the spec wins over the default, here and for launchers.
    case ExtraKind::shortcut: return spec.symbol.value_or("bolt.fill");
    case ExtraKind::appLauncher: return spec.symbol.value_or("app.dashed");
    case ExtraKind::timer: return "timer";
    case ExtraKind::userSwitching: return "person.crop.circle";
    case ExtraKind::shortcutsMenu: return "square.2.layers.3d.top.filled";
    case ExtraKind::timeMachine: return timeMachineSymbol(desktop);
    case ExtraKind::siri: return "siri";
    case ExtraKind::focus: return "moon.fill";
    case ExtraKind::quickNote: return "note.text";
    case ExtraKind::liveActivity: return "platter.filled.top.iphone";
    }
    return "questionmark";
}

// Heights of the three bars in pixels, at two pixels a point. The level scales each bar's height
// above a floor of 4 points: at rest, level 1 gives 16, 24 and 18, and level 0 gives 8 for all
// three.
std::array<int, 3> mediaBarPixels(bool animated, double time, double level) {
    constexpr std::array<double, 3> low{5, 6, 5}, high{12, 14, 13}, rest{8, 12, 9};
    std::array<int, 3> pixels{};
    for (std::size_t i = 0; i < 3; ++i) {
        double h = rest[i];
        // Each bar swings between its low and high value once every 1.2 s, a third of a turn
        // apart. At time 0 the first bar is halfway, 8.5 points, which makes 17 pixels.
        if (animated)
            h = low[i] + (std::sin(2 * std::numbers::pi * (time / 1.2 + 0.33 * static_cast<double>(i))) + 1) / 2 *
                             (high[i] - low[i]);
        const double scaled = 4 + level * (h - 4);
        // Rounding to whole pixels makes nearby moments give equal heights.
        pixels[i] = static_cast<int>(std::lround(scaled * 2));
    }
    return pixels;
}

Image mediaBars(bool animated, double time, double level) {
    // The heights form the name, so two frames that look the same are also equal as images.
    const auto pixels = mediaBarPixels(animated, time, level);
    return drawn("mediaBars." + std::to_string(pixels[0]) + "." + std::to_string(pixels[1]) + "." +
                     std::to_string(pixels[2]),
                 {13, 14});
}

Image mediaBarsAtRest() { return mediaBars(false, 0, 1); }

// As y points down, growing degrees run clockwise: 0 is to the right of the centre and 90 straight
// below it.
Point onCircle(Point centre, double radius, double degrees) {
    const double angle = degrees * std::numbers::pi / 180;
    return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

} // namespace trelis::ExtraGlyphs
