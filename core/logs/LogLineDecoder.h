#pragma once

// One line of the unified-log tool's NDJSON output, reduced to the fields the log-fed status
// sources read. Lines come by the thousand, so the decoder reads only these fields off the text
// and never builds a document; it still checks the whole line as strictly as a full parse of
// outside text (`JSONCoding::parse`): a line that is no single JSON object, nests deeper than
// `JSONCoding::defaultMaxDepth` or holds invalid UTF-8 decodes to nothing, and a key given twice
// counts with its last value. The record says what each field holds; each source applies its own
// rules (user, required fields, time stamp format) to it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

struct LogLineFields {
    std::optional<std::string> eventMessage;  // "eventMessage" when it is a string
    std::optional<std::string> timestamp;     // "timestamp" when it is a string
    std::optional<std::int64_t> processID;    // "processID" when it is an exact integer
    std::optional<std::int64_t> userID;       // "userID" when it is an exact integer

    bool operator==(const LogLineFields&) const = default;
};

// Holds the parser's buffers between lines: one decoder per reading thread. The JSON reader runs
// the best kernel (instruction set) the processor has.
class LogLineDecoder {
public:
    LogLineDecoder();
    // A decoder on the named kernel, one of `kernels()` (the best one for any other name).
    explicit LogLineDecoder(std::string_view kernel);
    ~LogLineDecoder();
    LogLineDecoder(LogLineDecoder&&) noexcept;

    // None unless the line begins with "{" and is one JSON object with at least one key.
    std::optional<LogLineFields> decode(std::string_view line);

    // The kernels this processor runs, the best first (tests and fuzzing try each).
    static std::vector<std::string> kernels();
    std::string_view kernel() const;

    // The same result from a whole parsed document: the slow way, which `decode` takes for the
    // rare line its reader cannot judge.
    static std::optional<LogLineFields> decodeWhole(std::string_view line);

private:
    struct Parser;
    std::unique_ptr<Parser> parser;
};

} // namespace trelis
