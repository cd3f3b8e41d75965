#pragma once

// Splits the output of a long-lived log-tool child into complete lines as its chunks arrive. Only
// lines ended by a line feed are given out, so a chunk that stops in the middle of a line (or of a
// multi-byte character) gives that line with the next chunk; a line that is no UTF-8 is dropped
// alone, and a carriage return before the line feed stays on the line. Bytes after the last line
// feed wait for more; when the child ends they are never given out.

#include <string>
#include <string_view>
#include <vector>

namespace trelis {

class LineSplitter {
public:
    // The lines this chunk completed, in order (possibly none).
    std::vector<std::string> feed(std::string_view chunk);

private:
    std::string pending;
    // Where in `pending` the search for the next line feed goes on; the bytes before it hold none.
    std::size_t scanned = 0;
};

} // namespace trelis
