#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "support/Files.h"
#include "support/TempHome.h"
#include "support/TestBundle.h"

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace trelis {
namespace {

namespace fs = std::filesystem;

const fs::path program = test::builtBundle() / "Contents" / "MacOS" / "Ambrel";

using test::eventually;
using test::readFile;

// Bits of a deflate stream, least significant first; Huffman codes go in most significant first.
struct BitWriter {
    std::vector<std::uint8_t> bytes;
    int used = 8;
    void bit(unsigned value) {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        bytes.back() = static_cast<std::uint8_t>(bytes.back() | (value & 1u) << used++);
    }
    void code(unsigned value, int length) {
        for (int at = length - 1; at >= 0; --at) bit(value >> at);
    }
};

void bigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t at = 0; at < size; ++at) {
        crc ^= data[at];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    bigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    bigEndian(png, crc32(png.data() + start, png.size() - start));
}

// A fully clear RGBA picture of `side` × `side` pixels: every byte of its pixel rows (filter bytes
// included) is zero, which deflate writes as one literal and then runs of 258 that each repeat the
// byte before, so an 8192² picture of 256 MB takes about 1.6 MB.
std::vector<std::uint8_t> clearPNG(std::uint32_t side) {
    const std::uint64_t rows = static_cast<std::uint64_t>(side) * (1 + 4 * static_cast<std::uint64_t>(side));
    BitWriter deflate;
    deflate.bit(1);  // the last block
    deflate.bit(1);  // fixed Huffman codes (type 1, two bits)
    deflate.bit(0);
    const auto zero = [&] { deflate.code(0x30, 8); };
    zero();
    for (std::uint64_t run = 0; run < (rows - 1) / 258; ++run) {
        deflate.code(0xc5, 8);  // length 258
        deflate.code(0, 5);     // distance 1
    }
    for (std::uint64_t rest = 0; rest < (rows - 1) % 258; ++rest) zero();
    deflate.code(0, 7);  // end of block
    std::vector<std::uint8_t> stream{0x78, 0x01};
    stream.insert(stream.end(), deflate.bytes.begin(), deflate.bytes.end());
    // Adler-32 of zeros: its first sum stays 1, its second is the count.
    bigEndian(stream, static_cast<std::uint32_t>((rows % 65521) << 16 | 1));

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    bigEndian(header, side);
    bigEndian(header, side);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter choice, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", stream);
    chunk(png, "IEND", {});
    return png;
}

// Seconds since midnight of the log line that holds `text`.
std::optional<double> loggedAt(const std::string& log, const std::string& text) {
    const auto found = log.find(text);
    if (found == std::string::npos) return std::nullopt;
    const auto lineStart = log.rfind('\n', found);
    int hours = 0, minutes = 0, seconds = 0, millis = 0;
    if (std::sscanf(log.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1), "%d:%d:%d.%d", &hours, &minutes,
                    &seconds, &millis) != 4)
        return std::nullopt;
    return hours * 3600.0 + minutes * 60.0 + seconds + millis / 1000.0;
}

double peakMiB(pid_t pid) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const auto found = status.find("VmHWM:");
    return found == std::string::npos ? 0 : std::atof(status.c_str() + found + 6) / 1024;
}

struct Start {
    double seconds = -1;  // from "app: launched" to the start step, by the log
    double peakMiB = 0;   // at the start step
    std::string log;
};

// The program started on the test's home until its start step, then ended.
Start startAndEnd(const fs::path& home) {
    const fs::path log = home / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    pid_t pid = test::launch(program);
    const test::EndsWithTheTest endsWithTheTest{pid};
    Start start;
    if (pid <= 0) return start;
    // Generous: the point is that it comes, where a stalled start never did.
    if (eventually([&] { return readFile(log).find("start: axTrusted") != std::string::npos; }, std::chrono::seconds(60))) {
        start.peakMiB = peakMiB(pid);
        start.log = readFile(log);
        const auto launched = loggedAt(start.log, "app: launched");
        const auto started = loggedAt(start.log, "start: axTrusted");
        if (launched && started) start.seconds = *started - *launched;
    }
    kill(pid, SIGTERM);
    int status = 0;
    if (eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; })) pid = 0;
    return start;
}

// What a start on the hostile file may hold beyond a plain start: the file read and let go.
// AddressSanitizer keeps freed blocks in its quarantine, so there they still count at the peak.
#if defined(__SANITIZE_ADDRESS__)
constexpr double spareMiB = 96;
#else
constexpr double spareMiB = 32;
#endif

// A pictures cache that another program filled with two entries of an 8192² picture (both
// copies), each under the file's byte limit: the start reaches its start step as it does without
// it, says what it dropped, holds no more memory, and removes the file.
TEST(AmbrelKeptPicturesTest, AHostilePicturesCacheNeitherStallsTheStartNorFillsItsMemory) {
    const Start plain = [] {
        test::TempHome home;
        return startAndEnd(home.path());
    }();
    ASSERT_GE(plain.seconds, 0) << plain.log;

    test::TempHome home;
    const fs::path cache = home.path() / "Library" / "Caches" / "app.vesk9.Trelis" / "panel-pictures.plist";
    const auto png = clearPNG(8192);
    DefaultsValue::Array entries;
    for (const char* key : {"bundle:com.example.Brindle", "bundle:com.example.Corvane"})
        entries.emplace_back(DefaultsValue::Dictionary{
            {"key", std::string(key)},
            {"png", png},
            {"width", 22.0},
            {"height", 22.0},
            {"takenAt", DefaultsValue::Date{WallClock::secondsSince2001() - 60}},
            {"isMonochrome", true},
            {"isHighlighted", false},
            {"sharperPNG", png},
            {"sharperWidth", 22.0},
            {"sharperHeight", 22.0},
            {"sharperEnlarged", false},
        });
    auto bytes = PropertyList::encodeBinary(
        DefaultsValue(DefaultsValue::Dictionary{{"dark", false}, {"entries", std::move(entries)}, {"epoch", std::int64_t{2}}}));
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(writeFileAtomically(cache, *bytes));

    const Start hostile = startAndEnd(home.path());
    ASSERT_GE(hostile.seconds, 0) << hostile.log;
    EXPECT_NE(hostile.log.find("panel: 2 kept picture(s) dropped — more pixels than an item in the bar is drawn with "
                               "(bundle:com.example.Brindle: 8192 × 8192 pixels for 22 × 22 points)"),
              std::string::npos)
        << hostile.log;
    EXPECT_LT(hostile.seconds, plain.seconds + 5) << "a plain start took " << plain.seconds << " s";
    EXPECT_LT(hostile.peakMiB, plain.peakMiB + spareMiB) << "a plain start peaked at " << plain.peakMiB << " MiB";
    EXPECT_FALSE(fs::exists(cache));
}

} // namespace
} // namespace trelis
