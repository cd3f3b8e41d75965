#include "core/logs/LineSplitter.h"

#include "core/model/PlainText.h"

namespace trelis {

std::vector<std::string> LineSplitter::feed(std::string_view chunk) {
    std::vector<std::string> lines;
    pending.append(chunk);
    std::size_t start = 0;
    while (true) {
        const auto end = pending.find('\n', std::max(start, scanned));
        if (end == std::string::npos) break;
        std::string_view line(pending.data() + start, end - start);
        if (PlainText::isUTF8(line)) lines.emplace_back(line);
        start = end + 1;
    }
    // Dropping the delivered bytes once per chunk keeps a long run of short lines linear.
    pending.erase(0, start);
    scanned = pending.size();
    return lines;
}

} // namespace trelis
