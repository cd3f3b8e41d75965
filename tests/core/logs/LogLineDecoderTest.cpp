#include "core/logs/LogLineDecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace trelis {
namespace {

// What a full parse of the line makes of it: the decoder must agree on every line.
std::optional<LogLineFields> byFullParse(std::string_view line) { return LogLineDecoder::decodeWhole(line); }

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const std::string typical =
    R"({"traceID":1234567890123,"eventMessage":"Create client element for Live Activity: 0a1b2c3d",)"
    R"("eventType":"logEvent","source":null,"subsystem":"com.example.menubar","threadID":9876543,)"
    R"("timestamp":"2026-12-14 10:00:00.123456+0000","processID":400,"userID":501,"flags":[true,false,{}]})";

TEST(LogLineDecoder, ReadsTheFieldsOfATypicalLine) {
    LogLineDecoder decoder;
    const auto fields = decoder.decode(typical);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->eventMessage, "Create client element for Live Activity: 0a1b2c3d");
    EXPECT_EQ(fields->timestamp, "2026-12-14 10:00:00.123456+0000");
    EXPECT_EQ(fields->processID, 400);
    EXPECT_EQ(fields->userID, 501);
}

// Lines on which a fast reader could part from a full parse; the expectation is the full parse's.
std::vector<std::string> edgeCases() {
    return {
        typical,
        "",
        " {\"eventMessage\":\"a\"}",  // must begin with "{"
        "{}",
        "{\"eventMessage\":\"a\"}",
        "{\"eventMessage\":\"a\"} ",
        "{\"eventMessage\":\"a\"}\r",
        "{\"eventMessage\":\"a\"}x",
        "{\"eventMessage\":\"a\"}{}",
        "{\"eventMessage\":\"a\"}}",
        "{\"eventMessage\":\"a\"}x}",
        "{\"eventMessage\":\"a\"} ]",
        "{\"eventMessage\":\"a\"}\"}\"",
        "{\"eventMessage\":{\"a\":1}}}",
        "{\"eventMessage\":\"a\",}",
        "{\"eventMessage\":\"a\"",
        "{\"eventMessage\":\"a\\tb\"}",
        "{\"eventMessage\":\"a\tb\"}",      // a raw tab inside a string
        "{\"eventMessage\":\"a\x01" "b\"}",  // a raw control byte
        "{\t\"eventMessage\" :\r\"a\"\n}",
        "{\"eventMessage\":\"\\u00e9\\ud83d\\ude00\"}",
        "{\"eventMessage\":\"\\ud800\"}",   // a lone surrogate
        "{\"eventMessage\":\"\\x\"}",
        "{\"eventMessage\":\"caf\xc3\xa9\"}",
        "{\"eventMessage\":\"caf\xc3\"}",   // cut UTF-8
        "{\"eventMessage\":\"\xed\xa0\x80\"}",
        "{\"event\\u004dessage\":\"escaped key\"}",
        "{\"eventMessage\":\"first\",\"eventMessage\":\"last\"}",
        "{\"eventMessage\":\"first\",\"eventMessage\":5}",
        "{\"eventMessage\":null,\"timestamp\":7}",
        "{\"processID\":400.0,\"userID\":4e2}",
        "{\"processID\":-0,\"userID\":-1}",
        "{\"processID\":9223372036854775807,\"userID\":9223372036854775808}",
        "{\"processID\":18446744073709551615,\"userID\":18446744073709551616}",
        "{\"processID\":123456789012345678901234567890}",
        "{\"processID\":1e400}",
        "{\"processID\":-1e400}",
        "{\"processID\":1.5,\"userID\":\"501\"}",
        // A fraction with 19 significant digits: a number the fast reader's own double gets wrong.
        "{\"processID\":922337268547758075.1}",
        "{\"processID\":123456789012345678.9,\"userID\":1234567890123456789.5}",
        "{\"processID\":4e-900,\"userID\":-1e-758}",  // below the smallest double: zero
        "{\"processID\":01}",
        "{\"processID\":1.}",
        "{\"processID\":-}",
        "{\"processID\":.5}",
        "{\"processID\":+1}",
        "{\"processID\":nul}",
        "{\"processID\":nulll}",
        "{\"processID\":tru}",
        "{\"processID\":true,\"userID\":false}",
        "{\"other\":[1,2,}",
        "{\"other\":[1 2]}",
        "{\"other\":{\"a\":1,\"a\":2}}",
        "{\"other\":{\"a\" 1}}",
        "{\"other\":\"x\",\"eventMessage\":\"after an ignored field\"}",
        "{\"other\":" + nested(63) + "}",
        "{\"other\":" + nested(64) + "}",
        "{\"eventMessage\":" + nested(64) + "}",
        "[{\"eventMessage\":\"a\"}]",
        "{\"eventMessage\":\"a\"}\xef\xbb\xbf",
        "\xef\xbb\xbf{\"eventMessage\":\"a\"}",
        std::string("{\"eventMessage\":\"a\"}\0", 21),
        std::string("{\"\":8}\0\x1D", 9),
        std::string("{\"\":8}\0 ", 8),
        // Fractions longer than the fast reader copies, and escapes in what it skips.
        "{\"processID\":400." + std::string(70, '0') + ",\"userID\":5" + std::string(70, '0') + ".5e-70}",
        "{\"processID\":1." + std::string(70, '0') + "1}",
        "{\"other\":\"\\x\",\"eventMessage\":\"a\"}",
        "{\"other\":[\"ok\",\"\\ud800\"],\"eventMessage\":\"a\"}",
        "{\"oth\\u0065r\":1,\"eventMessage\":\"a\"}",
        "{\"\\q\":1,\"eventMessage\":\"a\"}",
        "{\"a\":{\"\\u0022\":\"\\\"\"},\"eventMessage\":\"q\\\"\"}",
        // A colon where a comma belongs, after the last field the reader wants.
        R"({"traceID":1234567890123,"eventMessage":"Create client element for Live Activi":98762026-12-14 10:00:00.123456+0000lse,{}]})",
    };
}

TEST(LogLineDecoder, AgreesWithAFullParseOnEdgeCases) {
    LogLineDecoder decoder;
    for (const auto& line : edgeCases()) EXPECT_EQ(decoder.decode(line), byFullParse(line)) << line;
}

// Many damaged copies of real lines: bytes changed, cut and doubled, at random places (fixed seed,
// so a failure repeats).
std::vector<std::string> damagedCopies() {
    const std::vector<std::string> seeds = {
        typical,
        R"j({"eventMessage":"didUpdateTimers fromTimers: (<MTTimer: 0x6000> TimerID: 0A1B, state:Running)","timestamp":"2026-12-14 10:00:00.000000+0100","userID":501})j",
        R"({"a":[{"b":[1,2.5e3,-0.25,"x\"y\\z\/"]},null,true],"eventMessage":"\u00e9","processID":77})",
    };
    const std::string alphabet = "{}[],:\"\\ 0123456789.eE+-tfnrulase\t\r\x01\xc3\xa9\xff";
    std::mt19937 random(20261214);
    std::vector<std::string> lines;
    for (int round = 0; round < 20000; ++round) {
        std::string line = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int edit = 0; edit < edits && !line.empty(); ++edit) {
            const std::size_t at = random() % line.size();
            switch (random() % 4) {
            case 0: line[at] = alphabet[random() % alphabet.size()]; break;
            case 1: line.erase(at, 1 + random() % 4); break;
            case 2: line.insert(at, 1, alphabet[random() % alphabet.size()]); break;
            case 3: line.resize(at); break;
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The same on the damaged copies.
TEST(LogLineDecoder, AgreesWithAFullParseOnDamagedLines) {
    LogLineDecoder decoder;
    int decoded = 0;
    for (const auto& line : damagedCopies()) {
        const auto expected = byFullParse(line);
        if (expected) ++decoded;
        ASSERT_EQ(decoder.decode(line), expected) << line;
    }
    EXPECT_GT(decoded, 1000);  // the damage left enough lines readable to compare fields too
}

// Each kernel (instruction set) this processor runs reads every line as the full parse does; a
// decoder takes the best of them unless told.
TEST(LogLineDecoder, EveryKernelAgreesWithAFullParse) {
    const auto kernels = LogLineDecoder::kernels();
    ASSERT_FALSE(kernels.empty());
    EXPECT_EQ(LogLineDecoder().kernel(), kernels.front());
    EXPECT_EQ(LogLineDecoder("no such kernel").kernel(), kernels.front());
    auto lines = edgeCases();
    for (auto& line : damagedCopies()) lines.push_back(std::move(line));
    for (const auto& kernel : kernels) {
        LogLineDecoder decoder(kernel);
        ASSERT_EQ(decoder.kernel(), kernel);
        for (const auto& line : lines) ASSERT_EQ(decoder.decode(line), byFullParse(line)) << kernel << ": " << line;
    }
}

} // namespace
} // namespace trelis
