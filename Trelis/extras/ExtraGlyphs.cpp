#include "Trelis/extras/ExtraGlyphs.h"

#include <algorithm>
#include <cctype>

namespace trelis::ExtraGlyphs {
namespace {

bool namesExtra(const std::string& title, std::string_view extra) {
    std::size_t at = 0;
    while (at <= title.size()) {
        auto end = title.find(", ", at);
        auto part = title.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (std::ranges::equal(part, extra, [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
        if (end == std::string::npos) break;
        at = end + 2;
    }
    return false;
}

Image drawn(std::string name, Size size) { return Image{Image::Kind::drawn, std::move(name), size, true, ""}; }

} // namespace

Image systemExtrasGlyph(const std::string& title) {
    const bool timeMachine = namesExtra(title, "TimeMachine");
    const bool siri = namesExtra(title, "Siri");
    if (timeMachine && !siri) return drawn("systemExtras.timeMachine", {16, 16});
    if (timeMachine && siri) return drawn("systemExtras.timeMachineSiri", {16, 16});
    return drawn("systemExtras", {16, 16});
}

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

std::string timeMachineSymbol(const DesktopServices& desktop) {
    constexpr const char* rotating = "clock.arrow.trianglehead.counterclockwise.rotate.90";
    if (desktop.images && desktop.images->symbol(rotating)) return rotating;
    return "clock.arrow.circlepath";
}

} // namespace trelis::ExtraGlyphs
