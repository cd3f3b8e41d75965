#pragma once

// The fast reading of one log line, compiled once per processor kernel of the JSON reader. The
// reader's On-Demand API takes its kernel from the compiler's target, and the program is built for
// plain x86-64, so each kernel is its own source compiled for its own instruction set, and the
// decoder picks one when it is made, by what the processor runs (as the reader's own library
// judges it). Only plain values cross between a kernel and the decoder, so that nothing compiled
// for one instruction set is shared with code that runs on a processor without it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace trelis::logline {

// What a kernel made of a line.
enum class Verdict {
    read,       // one JSON object with at least one key: `Reading` holds its fields
    refused,    // not a line the decoder accepts
    undecided,  // a number only a full parse can judge: the caller parses the line whole
};

// The four fields as read; the texts point into the reader's own buffer (or the line) and last
// until its next line.
struct Reading {
    std::optional<std::string_view> eventMessage;
    std::optional<std::string_view> timestamp;
    std::optional<std::int64_t> processID;
    std::optional<std::int64_t> userID;
};

struct Kernel {
    const char* name;
    void* (*make)();
    void (*destroy)(void* reader);
    // `padded` holds the line and at least the reader's padding after it (`capacity` bytes in all);
    // `escapes`: whether the line holds a backslash.
    Verdict (*read)(void* reader, const char* padded, std::size_t length, std::size_t capacity, bool escapes,
                    Reading& out);
};

// The reader's padding: the bytes it may look at past a line's end.
std::size_t readerPadding();

// The build's own target: runs on every processor the program runs on.
extern const Kernel portableKernel;
#if defined(__x86_64__)
// Compiled for those instruction sets; run only where the processor has them.
extern const Kernel haswellKernel;   // AVX2, BMI, PCLMUL, LZCNT
extern const Kernel westmereKernel;  // SSE4.2, PCLMUL
#endif

// The kernels this processor runs, the best first (judged once, by the reader's own library,
// which a SIMDJSON_FORCE_IMPLEMENTATION in the environment overrides).
const std::vector<const Kernel*>& runnableKernels();

} // namespace trelis::logline
