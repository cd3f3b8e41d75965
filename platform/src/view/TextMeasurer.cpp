#include "platform/view/TextMeasurer.h"

#include <bit>
#include <string_view>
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

struct Cut {
    std::string text;
    std::vector<TextRun> runs;
};

// The text cut to keep `kept` of its characters around an ellipsis, with its ranges moved along.
Cut cut(const std::string& text, const std::vector<TextRun>& runs, const std::vector<std::size_t>& starts,
        std::size_t kept, Truncation mode) {
    const std::size_t count = starts.size() - 1;
    std::size_t head = 0;
    switch (mode) {
    case Truncation::tail: head = kept; break;
    case Truncation::head: head = 0; break;
    case Truncation::middle: head = (kept + 1) / 2; break;
    }
    const std::size_t tail = kept - head;
    const std::size_t headEnd = starts[head], tailStart = starts[count - tail];
    const std::size_t mark = std::string_view(ellipsis).size();
    Cut result{text.substr(0, headEnd) + ellipsis + text.substr(tailStart), {}};
    // A range keeps what of it survives: the cut part falls away, the tail moves up, and a range
    // over the last character before the ellipsis takes the ellipsis in.
    const std::size_t shift = headEnd + mark;
    for (const TextRun& run : runs) {
        const std::size_t start = std::min(run.start, text.size()), end = std::min(run.end, text.size());
        TextRun next = run;
        next.start = start < headEnd ? start : start < tailStart ? shift : start - tailStart + shift;
        next.end = end <= headEnd ? end : end < tailStart ? shift : end - tailStart + shift;
        if (headEnd > 0 && start < headEnd && end >= headEnd) next.end = std::max(next.end, shift);
        if (next.end > next.start) result.runs.push_back(next);
    }
    return result;
}

} // namespace

std::size_t TextMeasurer::KeyHash::operator()(const Question& question) const {
    std::size_t hash = std::hash<std::string_view>{}(question.text);
    const auto mix = [&](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
    mix(std::bit_cast<std::size_t>(question.font.size));
    mix(static_cast<std::size_t>(question.font.resolvedWeight()));
    mix(question.font.monospacedDigits);
    mix(question.wrapWidth ? std::bit_cast<std::size_t>(*question.wrapWidth) : 0x51ED);
    mix(question.runs.size());
    return hash;
}

TextMetrics TextMeasurer::measure(const std::string& text, const Font& font, std::optional<double> wrapWidth,
                                  const std::vector<TextRun>& runs) {
    auto found = cache.find(Question{text, font, wrapWidth, runs});
    if (found != cache.end()) return found->second;
    const TextMetrics metrics = runs.empty() ? graphics.measure(text, font, wrapWidth) : graphics.measure(text, runs, font, wrapWidth);
    cache.emplace(Key{text, font, wrapWidth, runs}, metrics);
    return metrics;
}

FittedText TextMeasurer::fit(const std::string& text, const Font& font, std::optional<double> width, int lineLimit,
                             Truncation truncation, const std::vector<TextRun>& runs) {
    const auto fits = [&](const TextMetrics& metrics) { return lineLimit <= 0 || metrics.lines <= lineLimit; };
    // Room for the text's ideal width lays it out unwrapped: the line breaker may want a little
    // more than the unwrapped extent (letter spacing after the last character), and a text placed
    // at its own width must not break again, nor one whose frame came back from adding and taking
    // away insets a rounding short of it.
    if (width) {
        const TextMetrics ideal = measure(text, font, std::nullopt, runs);
        if (*width + 1e-6 >= ideal.size.width) return {text, ideal.size, ideal.lines, false, runs, std::nullopt, ideal.firstBaseline};
    }
    const TextMetrics whole = measure(text, font, width, runs);
    if (fits(whole) || !width) return {text, whole.size, whole.lines, false, runs, width, whole.firstBaseline};
    // The most characters that still fit: fitting only gets harder as characters come back.
    const auto starts = characterStarts(text);
    std::size_t low = 0, high = starts.size() - 1;
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        const Cut attempt = cut(text, runs, starts, mid, truncation);
        if (fits(measure(attempt.text, font, width, attempt.runs))) low = mid;
        else high = mid - 1;
    }
    Cut shown = cut(text, runs, starts, low, truncation);
    const TextMetrics metrics = measure(shown.text, font, width, shown.runs);
    return {std::move(shown.text), metrics.size, metrics.lines, true, std::move(shown.runs), width, metrics.firstBaseline};
}

} // namespace trelis
