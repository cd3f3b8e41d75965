#pragma once

// The time stamp of a unified-log line in the tool's NDJSON output: "yyyy-MM-dd HH:mm:ss.SSSSSSZ"
// as the POSIX locale writes it, for example "2026-12-15 09:41:07.123456-0800". Outside text: any
// other form gives none.

#include "core/model/JSONTypes.h"

#include <optional>
#include <string_view>

namespace trelis::LogTimestamp {

std::optional<Instant> parse(std::string_view text);

} // namespace trelis::LogTimestamp
