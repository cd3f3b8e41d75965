#include "platform/view/TextMeasurer.h"

#include <vector>

namespace trelis {

namespace {

constexpr const char* ellipsis = "\u2026";

// Byte offsets where each character (code point) of UTF-8 text starts, and the end.
std::vector<std::size_t> characterStarts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) starts.push_back(at);
    starts.push_back(text.size());
    return starts;
}

// The text cut to keep `kept` of its characters around an ellipsis.
std::string cut(const std::string& text, const std::vector<std::size_t>& starts, std::size_t kept, Truncation mode) {
    const std::size_t count = starts.size() - 1;
    std::size_t head = 0;
    switch (mode) {
    case Truncation::tail: head = kept; break;
    case Truncation::head: head = 0; break;
    case Truncation::middle: head = (kept + 1) / 2; break;
    }
    const std::size_t tail = kept - head;
    return text.substr(0, starts[head]) + ellipsis + text.substr(starts[count - tail]);
}

} // namespace

TextMetrics TextMeasurer::measure(const std::string& text, const Font& font, std::optional<double> wrapWidth) {
    auto key = std::make_tuple(text, font, wrapWidth);
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    const TextMetrics metrics = graphics.measure(text, font, wrapWidth);
    cache.emplace(std::move(key), metrics);
    return metrics;
}

FittedText TextMeasurer::fit(const std::string& text, const Font& font, std::optional<double> width, int lineLimit,
                             Truncation truncation) {
    const auto fits = [&](const TextMetrics& metrics) { return lineLimit <= 0 || metrics.lines <= lineLimit; };
    const TextMetrics whole = measure(text, font, width);
    if (fits(whole) || !width) return {text, whole.size, whole.lines, false};
    // The most characters that still fit: fitting only gets harder as characters come back.
    const auto starts = characterStarts(text);
    std::size_t low = 0, high = starts.size() - 1;
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        if (fits(measure(cut(text, starts, mid, truncation), font, width))) low = mid;
        else high = mid - 1;
    }
    std::string shown = cut(text, starts, low, truncation);
    const TextMetrics metrics = measure(shown, font, width);
    return {std::move(shown), metrics.size, metrics.lines, true};
}

} // namespace trelis
