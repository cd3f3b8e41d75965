#include "app/support/SourcesFixture.h"

#include "platform/Clock.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
#include <unistd.h>

namespace trelis::test {

SimSystemTools& simTools() {
    // Made on the first call and kept until the program exits, so every fixture shares it.
    static SimSystemTools tools;
    return tools;
}

std::int64_t SourcesFixture::ownUserID() { return static_cast<std::int64_t>(::getuid()); }

std::string SourcesFixture::stamp(double secondsAgo) {
    const double at = WallClock::secondsSince1970() - secondsAgo;
    const auto whole = static_cast<std::time_t>(std::floor(at));
    // The fraction as six digits: 100.25 gives 250000, printed as .250000.
    const auto micros = static_cast<int>(std::llround((at - std::floor(at)) * 1e6)) % 1000000;
    std::tm parts{};
    ::gmtime_r(&whole, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    char out[96];
    std::snprintf(out, sizeof out, "%s.%06d+0000", text, micros);
    return out;
}

std::string SourcesFixture::ndjson(const std::string& message, std::optional<double> secondsAgo,
                                   std::optional<std::int64_t> userID, std::int64_t processID) {
    nlohmann::json line{{"eventMessage", message}, {"processID", processID}, {"userID", userID.value_or(ownUserID())}};
    // Without an age the line carries no timestamp key at all.
    if (secondsAgo) line["timestamp"] = stamp(*secondsAgo);
    return line.dump() + "\n";
}

} // namespace trelis::test
