#pragma once

// Texts measured for layout: the graphics engine's measurements, cached by text, font and width
// (a window lays the same texts out on every update), and fitted to a width and a line limit by
// truncating at the head, the middle or the tail with an ellipsis.

#include "platform/view/ViewGraphics.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trelis {

struct FittedText {
    std::string shown;  // the text as drawn: whole, or cut with "…"
    Size size;
    int lines = 0;
    bool truncated = false;
    std::vector<TextRun> runs;  // the attributed ranges of `shown`
    std::optional<double> width = std::nullopt;  // what it was wrapped at (none: its ideal width), so it draws in the same lines
    double firstBaseline = 0;  // from the top of `size` to the first line's baseline
    bool operator==(const FittedText&) const = default;
};

class TextMeasurer {
public:
    explicit TextMeasurer(ViewGraphics& graphics) : graphics(graphics) {}

    TextMetrics measure(const std::string& text, const Font& font, std::optional<double> wrapWidth,
                        const std::vector<TextRun>& runs = {});
    // The text wrapped at `width` (none, or at least its ideal width: unwrapped), cut to at most `lineLimit` lines
    // (0: any number) where it needs more; truncation keeps whole characters, and the attributed
    // ranges follow the characters they cover (the ellipsis takes those of the character before it).
    FittedText fit(const std::string& text, const Font& font, std::optional<double> width, int lineLimit,
                   Truncation truncation, const std::vector<TextRun>& runs = {});

    std::size_t cachedCount() const { return cache.size(); }

private:
    ViewGraphics& graphics;
    // Entries live as long as the measurer (one per window host): its texts are few and recur.
    // Looked up by a view of the question, so that a hit copies nothing.
    struct Question {
        std::string_view text;
        const Font& font;
        std::optional<double> wrapWidth;
        const std::vector<TextRun>& runs;
    };
    struct Key {
        std::string text;
        Font font;
        std::optional<double> wrapWidth;
        std::vector<TextRun> runs;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(const Question& question) const;
        std::size_t operator()(const Key& key) const { return (*this)(Question{key.text, key.font, key.wrapWidth, key.runs}); }
    };
    struct KeyEqual {
        using is_transparent = void;
        static bool same(const Question& a, const Question& b) {
            return a.text == b.text && a.font == b.font && a.wrapWidth == b.wrapWidth && a.runs == b.runs;
        }
        static Question of(const Key& key) { return {key.text, key.font, key.wrapWidth, key.runs}; }
        bool operator()(const Key& a, const Key& b) const { return same(of(a), of(b)); }
        bool operator()(const Question& a, const Key& b) const { return same(a, of(b)); }
        bool operator()(const Key& a, const Question& b) const { return same(of(a), b); }
    };
    std::unordered_map<Key, TextMetrics, KeyHash, KeyEqual> cache;
};

} // namespace trelis
