/*
 * Returns the text whole when it fits, else its widest single word that fits, else its last word.
 */
#include "core/logs/PillText.h"

#include <vector>

namespace trelis::PillText {

std::string fit(const std::string& text, double width, const std::function<double(const std::string&)>& measure) {
    // Mirrors may squeeze their text a little, hence the allowance over the width.
    const double limit = width * 1.6;
    if (measure(text) <= limit) return text;

    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find(' ', start);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        // Drops the empty pieces that leading, trailing or doubled spaces would give.
        if (stop > start) parts.push_back(text.substr(start, stop - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Empty or all-space text has no words, and parts.back() below needs at least one.
    if (parts.empty()) return text;

    const std::string* best = nullptr;
    double bestWidth = 0;
    for (const std::string& part : parts) {
        const double w = measure(part);
        // The strict comparison keeps the earlier of two equally wide words.
        if (w <= limit && (!best || w > bestWidth)) {
            best = &part;
            bestWidth = w;
        }
    }
    return best ? *best : parts.back();
}

} // namespace trelis::PillText
