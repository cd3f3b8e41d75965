#include "core/search/SearchBounds.h"

#include <algorithm>
#include <cmath>

namespace trelis {

static_assert(sizeof(SearchBounds::Candidate) == 64, "one cache line per candidate");

SearchBounds SearchBounds::of(std::span<const SearchCandidate> list) {
    SearchBounds out;
    out.candidates.reserve(list.size());
    out.texts.reserve(list.size() * 2);
    out.firstByte.reserve(list.size());
    out.anyPresence.reserve(list.size());
    for (const SearchCandidate& candidate : list) {
        Candidate& made = out.candidates.emplace_back();
        made.summary = candidate.summary();
        made.firstText = static_cast<std::uint32_t>(out.texts.size());
        made.hidden = candidate.section == Section::hidden || candidate.section == Section::alwaysHidden;
        made.bounded = candidate.weight > 0 && std::isfinite(candidate.weight);
        made.weight = candidate.weight;
        out.firstByte.push_back(static_cast<std::uint32_t>(out.bytes.size()));
        std::uint32_t& any = out.anyPresence.emplace_back(made.bounded ? 0 : ~std::uint32_t{0});
        auto add = [&](const FoldedText& text) {
            any |= SearchCandidate::Summary::narrow(text.presence);
            out.texts.push_back(FuzzyMatcher::TextBits::of(text));
            for (const std::uint32_t scalar : text.scalars) {
                out.bytes.push_back(static_cast<std::uint8_t>(scalar & 0xFFu));
            }
        };
        // In the summary's order, which is also the order of its factors.
        add(candidate.foldedTitle());
        if (candidate.foldedAlias()) add(*candidate.foldedAlias());
        if (candidate.foldedSubtitle()) add(*candidate.foldedSubtitle());
        for (const FoldedText& keyword : candidate.foldedKeywords()) {
            add(keyword);
        }
        made.textCount = static_cast<std::uint16_t>(std::min<std::size_t>(out.texts.size() - made.firstText, textCountLimit));
    }
    // Room for the last text's bytes to be read eight at a time.
    out.bytes.resize(out.bytes.size() + 7, 0);
    return out;
}

} // namespace trelis
