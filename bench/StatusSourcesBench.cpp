// The log-fed status sources' hot paths. A stream or a history read of the log tool arrives as
// chunks of NDJSON: the line splitter cuts them into lines and the one field reader takes the
// message, time stamp, process and user of each (`SplitAndDecode`), measured beside simdjson's
// on-demand reader taking the same fields off the same lines after the same split
// (`PeerSimdjsonOnDemand`). Budget: at least 0.8 of the peer's rate (lines per second).
//
// The Live Activity replay applies a history of agent lines, merges the saved state and prunes
// (`LiveActivityReplay`). Budget: 10^4 lines in under 10 ms.

#include "core/logs/LineSplitter.h"
#include "core/logs/LiveActivities.h"
#include "core/logs/LogLineDecoder.h"
#include "core/model/JSONCoding.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using trelis::Instant;
using trelis::Json;
using trelis::LiveActivities;

constexpr int lineCount = 100000;

// 10^5 lines of 200 to 2,000 bytes, then cut into chunks of random sizes as a pipe delivers them.
const std::vector<std::string>& chunks() {
    static const std::vector<std::string> made = [] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> length(200, 2000);
        std::string all;
        for (int i = 0; i < lineCount; ++i) {
            Json line = {{"traceID", 1234567890123 + i},
                         {"eventMessage", ""},
                         {"subsystem", "com.apple.example"},
                         {"category", "Timers"},
                         {"timestamp", "2026-12-14 10:00:00.123456+0000"},
                         {"processID", 400 + i % 7},
                         {"userID", 501}};
            auto text = line.dump();
            const auto target = static_cast<std::size_t>(length(random));
            // Whole units only, so no character is cut; a line stays within a unit of its length.
            const std::string unit = "caf\xc3\xa9 \"quoted\" x";
            std::string message = "Create client element for Live Activity: ";
            while (message.size() + text.size() + unit.size() + 8 < target) message += unit;
            line["eventMessage"] = message;
            all += line.dump();
            all += '\n';
        }
        std::vector<std::string> pieces;
        std::uniform_int_distribution<std::size_t> cut(512, 65536);
        for (std::size_t at = 0; at < all.size();) {
            const auto size = std::min(cut(random), all.size() - at);
            pieces.push_back(all.substr(at, size));
            at += size;
        }
        return pieces;
    }();
    return made;
}

std::size_t totalBytes() {
    std::size_t bytes = 0;
    for (const auto& chunk : chunks()) bytes += chunk.size();
    return bytes;
}

void SplitAndDecode(benchmark::State& state) {
    const auto& input = chunks();
    trelis::LogLineDecoder decoder;
    for (auto _ : state) {
        trelis::LineSplitter splitter;
        std::size_t decoded = 0;
        for (const auto& chunk : input)
            for (const auto& line : splitter.feed(chunk))
                if (auto fields = decoder.decode(line); fields && fields->eventMessage && fields->processID) ++decoded;
        if (decoded != lineCount) state.SkipWithError("lines lost");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations() * lineCount);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes()));
}
BENCHMARK(SplitAndDecode)->Unit(benchmark::kMillisecond);

void PeerSimdjsonOnDemand(benchmark::State& state) {
    const auto& input = chunks();
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        trelis::LineSplitter splitter;
        std::size_t decoded = 0;
        for (const auto& chunk : input)
            for (const auto& line : splitter.feed(chunk)) {
                simdjson::padded_string padded(line);
                auto document = parser.iterate(padded);
                simdjson::ondemand::object object;
                if (document.get_object().get(object)) continue;
                std::string_view message, timestamp;
                std::int64_t process = 0, user = 0;
                // Fields in any order, as the decoder takes them.
                bool haveMessage = false, haveProcess = false;
                for (auto field : object) {
                    std::string_view key;
                    if (field.unescaped_key().get(key)) break;
                    if (key == "eventMessage") haveMessage = !field.value().get_string().get(message);
                    else if (key == "timestamp") benchmark::DoNotOptimize(field.value().get_string().get(timestamp));
                    else if (key == "processID") haveProcess = !field.value().get_int64().get(process);
                    else if (key == "userID") benchmark::DoNotOptimize(field.value().get_int64().get(user));
                }
                if (haveMessage && haveProcess) ++decoded;
                benchmark::DoNotOptimize(timestamp);
                benchmark::DoNotOptimize(user);
            }
        if (decoded != lineCount) state.SkipWithError("lines lost");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations() * lineCount);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes()));
}
BENCHMARK(PeerSimdjsonOnDemand)->Unit(benchmark::kMillisecond);

struct ReplayLine {
    std::string message;
    Instant date;
    std::int32_t agent;
};

std::string activityID(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "%08X-1111-4000-8000-000000000001", 0x10000000 + n);
    return id;
}

// 10^4 agent lines as eight hours of a busy bar: each activity announced, created, and released
// a few activities later, so a handful run at once.
const std::vector<ReplayLine>& replayLines() {
    static const std::vector<ReplayLine> made = [] {
        std::vector<ReplayLine> lines;
        for (int i = 0; static_cast<int>(lines.size()) < 10000; ++i) {
            const Instant at{std::chrono::duration<double>(800000000.0 + i)};
            for (auto& message : LiveActivities::descriptorLine(activityID(i), "com.example.app" + std::to_string(i % 40)))
                lines.push_back({message, at, 321});
            if (i >= 4) lines.push_back({"Releasing kept-alive live activity: " + activityID(i - 4).substr(0, 8), at, 321});
        }
        lines.resize(10000);
        return lines;
    }();
    return made;
}

void LiveActivityReplay(benchmark::State& state) {
    const auto& lines = replayLines();
    LiveActivities::Saved saved;
    for (int i = 0; i < 8; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%08X", 0x70000000 + i);
        saved.active.push_back({id, "com.example.saved", std::nullopt, Instant{std::chrono::duration<double>(800000000.0)}, 321, false});
    }
    for (auto _ : state) {
        LiveActivities replay;
        for (const auto& line : lines) replay.apply(line.message, line.date, line.agent);
        replay.merge(saved.active, saved.ended);
        benchmark::DoNotOptimize(replay.prune(Instant{std::chrono::duration<double>(800010000.0)}, 321));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(LiveActivityReplay)->Unit(benchmark::kMillisecond);

} // namespace
