// Unified-log lines through the clock-timer and Live Activity parsers, as a status source takes
// them off the log tool's NDJSON stream: decode the line, pick the message, time stamp and
// process, and apply the message. The time stamp text is taken but not parsed (that is the
// platform's date formatter, not the core's); the instant comes from the line's position.
//
// Budget: CPU time per line (a source reads history by the thousand at start-up). The decoding
// must cost at most 1/0.8 of simdjson's DOM parse doing the same extraction, measured in the same
// run (`PeerSimdjsonDOMDecoding`), on the kernel (instruction set) the processor's features pick
// (`LineDecodingOnly`; `LineDecodingByKernel` shows each); the full-document parse it replaced is
// kept beside it for the before-and-after figure (`WholeDocumentDecoding`).

#include "core/logs/ClockTimers.h"
#include "core/logs/LogLineDecoder.h"
#include "core/model/JSONCoding.h"
#include "core/logs/LiveActivities.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using trelis::ClockTimers;
using trelis::Instant;
using trelis::Json;
using trelis::LiveActivities;

Instant at(double seconds) { return Instant{std::chrono::duration<double>(seconds)}; }

std::string ndjson(const std::string& message, const char* process, int pid) {
    Json line = {
        {"traceID", 1234567890123},
        {"eventMessage", message},
        {"eventType", "logEvent"},
        {"source", nullptr},
        {"formatString", "%{public}@"},
        {"activityIdentifier", 0},
        {"subsystem", "com.apple.example"},
        {"category", "Timers"},
        {"threadID", 9876543},
        {"senderImageUUID", "5A1B2C3D-0000-1111-2222-333344445555"},
        {"processImagePath", std::string("/usr/libexec/") + process},
        {"timestamp", "2026-12-14 10:00:00.123456+0000"},
        {"machTimestamp", 123456789012},
        {"messageType", "Default"},
        {"processImageUUID", "6B2C3D4E-0000-1111-2222-333344445555"},
        {"processID", pid},
        {"senderProgramCounter", 12345},
        {"parentActivityIdentifier", 0},
        {"timezoneName", ""},
        {"userID", 501},
    };
    return line.dump();
}

std::string timerRecord(int n, const char* state) {
    char id[40];
    std::snprintf(id, sizeof id, "%08X-1111-2222-3333-444455556666", n);
    return std::string("<MTTimer: 0x600003c1c000> TimerID: ") + id + ", state:" + state +
           ", duration:300.000000, firedDate: (null), dismissedDate: (null), title:(null), sound:<MTSound>";
}

std::vector<std::string> clockLines() {
    std::vector<std::string> out;
    for (int n = 0; n < 64; ++n) {
        const std::string added = "-[MTTimerManager didAddTimers (" + timerRecord(n, "Running") + " " +
                                  timerRecord(n + 1000, "Paused") + ")]";
        const std::string updated = "didUpdateTimers fromTimers: (" + timerRecord(n, "Running") + ") toTimers: (" +
                                    timerRecord(n, n % 2 ? "Paused" : "Stopped") + " " + timerRecord(n + 1, "Running") + ")";
        out.push_back(ndjson(added, "mobiletimerd", 321));
        out.push_back(ndjson(updated, "mobiletimerd", 321));
    }
    return out;
}

std::vector<std::string> liveActivityLines() {
    std::vector<std::string> out;
    for (int n = 0; n < 64; ++n) {
        char id[40];
        std::snprintf(id, sizeof id, "%08x-aaaa-bbbb-cccc-ddddeeeeffff", n);
        out.push_back(ndjson(std::string("Received live activity descriptor states: [ActivityDescriptor(id: \"") + id +
                                 "\", requester: com.example.taxi, containingProcess: com.example.taxi.widget, "
                                 "state: active), ActivityDescriptor(id: \"0000ffff-0000\", requester: com.other)]",
                             "MenuBarAgent", 400));
        out.push_back(ndjson(std::string("Create client element for Live Activity: ") + id, "MenuBarAgent", 400));
        out.push_back(ndjson(std::string("Releasing kept-alive live activity: ") + id, "MenuBarAgent", 400));
    }
    return out;
}

struct Entry {
    std::string message;
    std::string timestamp;
    std::int32_t process = 0;
};

// What the source keeps of one NDJSON line; none for a line it would drop.
std::optional<Entry> decode(trelis::LogLineDecoder& decoder, const std::string& line) {
    auto fields = decoder.decode(line);
    if (!fields || !fields->eventMessage || !fields->timestamp) return std::nullopt;
    return Entry{std::move(*fields->eventMessage), std::move(*fields->timestamp),
                 static_cast<std::int32_t>(fields->processID.value_or(0))};
}

std::optional<Entry> decode(const std::string& line) {
    trelis::LogLineDecoder decoder;
    return decode(decoder, line);
}

// The same extraction through a whole document (nlohmann), as lines were decoded before.
std::optional<Entry> decodeWholeDocument(const std::string& line) {
    auto fields = trelis::LogLineDecoder::decodeWhole(line);
    if (!fields || !fields->eventMessage || !fields->timestamp) return std::nullopt;
    return Entry{std::move(*fields->eventMessage), std::move(*fields->timestamp),
                 static_cast<std::int32_t>(fields->processID.value_or(0))};
}

// The peer: simdjson's DOM parser (validates the whole line, builds its tape) and the same three
// fields read off it.
std::optional<Entry> decodeWithDOM(simdjson::dom::parser& parser, const std::string& line) {
    simdjson::dom::element document;
    if (parser.parse(line).get(document)) return std::nullopt;
    std::string_view message, timestamp;
    if (document["eventMessage"].get(message) || document["timestamp"].get(timestamp)) return std::nullopt;
    std::int64_t process = 0;
    if (document["processID"].get(process)) process = 0;
    return Entry{std::string(message), std::string(timestamp), static_cast<std::int32_t>(process)};
}

void ClockTimerLines(benchmark::State& state) {
    const auto lines = clockLines();
    trelis::LogLineDecoder decoder;
    ClockTimers timers;
    double clock = 0;
    for (auto _ : state) {
        for (const auto& line : lines) {
            const auto entry = decode(decoder, line);
            if (entry) benchmark::DoNotOptimize(timers.applyLine(entry->message, at(clock += 1)));
        }
        timers.expire(at(clock));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(ClockTimerLines);

void ClockTimerMessagesOnly(benchmark::State& state) {
    std::vector<std::string> messages;
    for (const auto& line : clockLines()) messages.push_back(decode(line)->message);
    ClockTimers timers;
    double clock = 0;
    for (auto _ : state) {
        for (const auto& message : messages) benchmark::DoNotOptimize(timers.applyLine(message, at(clock += 1)));
        timers.expire(at(clock));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * messages.size()));
}
BENCHMARK(ClockTimerMessagesOnly);

void LiveActivityLines(benchmark::State& state) {
    const auto lines = liveActivityLines();
    trelis::LogLineDecoder decoder;
    LiveActivities activities;
    double clock = 0;
    for (auto _ : state) {
        for (const auto& line : lines) {
            const auto entry = decode(decoder, line);
            if (entry) benchmark::DoNotOptimize(activities.apply(entry->message, at(clock += 1), entry->process));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(LiveActivityLines);

void LiveActivityMessagesOnly(benchmark::State& state) {
    std::vector<Entry> entries;
    for (const auto& line : liveActivityLines()) entries.push_back(*decode(line));
    LiveActivities activities;
    double clock = 0;
    for (auto _ : state) {
        for (const auto& entry : entries) {
            benchmark::DoNotOptimize(activities.apply(entry.message, at(clock += 1), entry.process));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries.size()));
}
BENCHMARK(LiveActivityMessagesOnly);

// The decoding alone, to tell the parsers' share from the JSON's.
void LineDecodingOnly(benchmark::State& state) {
    const auto lines = clockLines();
    trelis::LogLineDecoder decoder;
    for (auto _ : state) {
        for (const auto& line : lines) benchmark::DoNotOptimize(decode(decoder, line));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(LineDecodingOnly);

// The decoding alone on each kernel (instruction set) this processor runs, by its place in
// `LogLineDecoder::kernels()` (0: the one a decoder takes).
void LineDecodingByKernel(benchmark::State& state) {
    const auto kernels = trelis::LogLineDecoder::kernels();
    const auto index = static_cast<std::size_t>(state.range(0));
    if (index >= kernels.size()) {
        state.SkipWithError("this processor runs fewer kernels");
        return;
    }
    const auto lines = clockLines();
    trelis::LogLineDecoder decoder(kernels[index]);
    for (auto _ : state) {
        for (const auto& line : lines) benchmark::DoNotOptimize(decode(decoder, line));
    }
    state.SetLabel(kernels[index]);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(LineDecodingByKernel)->DenseRange(0, 2);

void WholeDocumentDecoding(benchmark::State& state) {
    const auto lines = clockLines();
    for (auto _ : state) {
        for (const auto& line : lines) benchmark::DoNotOptimize(decodeWholeDocument(line));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(WholeDocumentDecoding);

void PeerSimdjsonDOMDecoding(benchmark::State& state) {
    const auto lines = clockLines();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        for (const auto& line : lines) benchmark::DoNotOptimize(decodeWithDOM(parser, line));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(PeerSimdjsonDOMDecoding);

// Whole lines with the peer decoding them, for the per-line figure beside `ClockTimerLines`.
void PeerSimdjsonDOMClockTimerLines(benchmark::State& state) {
    const auto lines = clockLines();
    simdjson::dom::parser parser;
    ClockTimers timers;
    double clock = 0;
    for (auto _ : state) {
        for (const auto& line : lines) {
            const auto entry = decodeWithDOM(parser, line);
            if (entry) benchmark::DoNotOptimize(timers.applyLine(entry->message, at(clock += 1)));
        }
        timers.expire(at(clock));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(PeerSimdjsonDOMClockTimerLines);

void PeerSimdjsonDOMLiveActivityLines(benchmark::State& state) {
    const auto lines = liveActivityLines();
    simdjson::dom::parser parser;
    LiveActivities activities;
    double clock = 0;
    for (auto _ : state) {
        for (const auto& line : lines) {
            const auto entry = decodeWithDOM(parser, line);
            if (entry) benchmark::DoNotOptimize(activities.apply(entry->message, at(clock += 1), entry->process));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(PeerSimdjsonDOMLiveActivityLines);

} // namespace
