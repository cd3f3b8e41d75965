#include "core/logs/LogLineDecoder.h"

#include "core/logs/LogLineKernel.h"
#include "core/model/JSONCoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace trelis {

namespace {

// Whether any byte is below 0x20, and whether any is a backslash, sixteen bytes at a time where the
// processor allows.
struct Bytes {
    bool control = false;
    bool backslash = false;
};

Bytes scan(std::string_view text) {
    Bytes found;
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i highestControl = _mm_set1_epi8(0x1F);
    const __m128i backslash = _mm_set1_epi8('\\');
    __m128i controls = _mm_setzero_si128();
    __m128i backslashes = _mm_setzero_si128();
    for (; at + 16 <= text.size(); at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        controls = _mm_or_si128(controls, _mm_cmpeq_epi8(_mm_min_epu8(bytes, highestControl), bytes));
        backslashes = _mm_or_si128(backslashes, _mm_cmpeq_epi8(bytes, backslash));
    }
    found.control = _mm_movemask_epi8(controls) != 0;
    found.backslash = _mm_movemask_epi8(backslashes) != 0;
#endif
    for (; at < text.size(); ++at) {
        found.control |= static_cast<unsigned char>(text[at]) < 0x20;
        found.backslash |= text[at] == '\\';
    }
    return found;
}

} // namespace

// One kernel's reader, made and destroyed by that kernel.
struct LogLineDecoder::Parser {
    explicit Parser(const logline::Kernel& kernel) : kernel(kernel), reader(kernel.make()) {
        if (!reader) throw std::bad_alloc();
    }
    ~Parser() { kernel.destroy(reader); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    const logline::Kernel& kernel;
    void* reader;
    std::vector<char> padded;
};

LogLineDecoder::LogLineDecoder() : parser(std::make_unique<Parser>(*logline::runnableKernels().front())) {}

LogLineDecoder::LogLineDecoder(std::string_view kernel) : LogLineDecoder() {
    for (const logline::Kernel* each : logline::runnableKernels())
        if (kernel == each->name) parser = std::make_unique<Parser>(*each);
}

LogLineDecoder::~LogLineDecoder() = default;
LogLineDecoder::LogLineDecoder(LogLineDecoder&&) noexcept = default;

std::vector<std::string> LogLineDecoder::kernels() {
    std::vector<std::string> names;
    for (const logline::Kernel* each : logline::runnableKernels()) names.emplace_back(each->name);
    return names;
}

std::string_view LogLineDecoder::kernel() const { return parser->kernel.name; }

std::optional<LogLineFields> LogLineDecoder::decodeWhole(std::string_view line) {
    // The JSON reader ends its input at a NUL byte and would judge only the text before it; no
    // log line holds one, so a line with one is refused whole.
    if (!line.starts_with('{') || line.find('\0') != std::string_view::npos) return std::nullopt;
    const auto parsed = JSONCoding::parse(line);
    if (!parsed || !parsed->is_object() || parsed->empty()) return std::nullopt;
    LogLineFields fields;
    if (const Json* message = JSONCoding::member(*parsed, "eventMessage"); message && message->is_string())
        fields.eventMessage = message->get<std::string>();
    if (const Json* timestamp = JSONCoding::member(*parsed, "timestamp"); timestamp && timestamp->is_string())
        fields.timestamp = timestamp->get<std::string>();
    if (const Json* process = JSONCoding::member(*parsed, "processID")) fields.processID = JSONCoding::readInt(*process);
    if (const Json* user = JSONCoding::member(*parsed, "userID")) fields.userID = JSONCoding::readInt(*user);
    return fields;
}

std::optional<LogLineFields> LogLineDecoder::decode(std::string_view line) {
    if (!line.starts_with('{')) return std::nullopt;
    // Control bytes: outside strings only tab, line feed and carriage return may stand (as white
    // space), inside strings none may. The fast reader tells these apart from each other no
    // better than it must, so a line with any of these three goes the slow way, and one with any
    // other control byte (NUL among them) is refused.
    bool needsFullParse = false;
    const Bytes bytes = scan(line);
    if (bytes.control) {
        for (const char c : line) {
            if (static_cast<unsigned char>(c) >= 0x20) continue;
            if (c != '\t' && c != '\n' && c != '\r') return std::nullopt;
            needsFullParse = true;
        }
    }
    if (needsFullParse) return decodeWhole(line);

    // The reader looks a little past the end of its input.
    auto& buffer = parser->padded;
    const std::size_t padding = logline::readerPadding();
    if (buffer.size() < line.size() + padding) buffer.resize(line.size() + padding);
    std::memcpy(buffer.data(), line.data(), line.size());

    logline::Reading reading;
    switch (parser->kernel.read(parser->reader, buffer.data(), line.size(), buffer.size(), bytes.backslash, reading)) {
    case logline::Verdict::read: break;
    case logline::Verdict::refused: return std::nullopt;
    case logline::Verdict::undecided: return decodeWhole(line);
    }
    LogLineFields fields;
    if (reading.eventMessage) fields.eventMessage.emplace(reading.eventMessage->data(), reading.eventMessage->size());
    if (reading.timestamp) fields.timestamp.emplace(reading.timestamp->data(), reading.timestamp->size());
    fields.processID = reading.processID;
    fields.userID = reading.userID;
    return fields;
}

} // namespace trelis
