#pragma once

// One status item that a helper program hosts for the application: its key (the autosave name and
// accessibility title, unique within one sync), what it is, the text or picture it shows, its
// width and opacity, and whether the user may drag it off the bar.

#include "core/model/JSONTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

struct HostedItem {
    enum class Kind {
        separator,
        launcher,
        extra,
    };

    std::string title;                               // 1 to 256 UTF-8 bytes
    Kind kind = Kind::separator;
    std::string text;                                // at most 1024 UTF-8 bytes
    std::optional<double> length;                    // fixed width, 0 to 1024; absent = variable
    double alpha = 1;                                // 0 to 1
    std::optional<std::vector<std::uint8_t>> imagePNG;  // at most 262,144 bytes
    bool imageIsTemplate = false;
    bool removable = false;

    bool operator==(const HostedItem&) const = default;

    static constexpr std::size_t maxTitleBytes = 256;
    static constexpr std::size_t maxTextBytes = 1024;
    static constexpr double maxLength = 1024;
    static constexpr std::size_t maxImageBytes = 262144;

    // The per-item limits of the message checks.
    bool passesMessageChecks() const;

    // Fails (nothing) when a float is not finite: JSON has no form for it.
    std::optional<Json> toJSON() const;
    // Every key but "length" and "imagePNG" is required; a null reads as absent.
    static std::optional<HostedItem> fromJSON(const Json& value);
};

// "separator", "launcher", "extra".
std::string_view toRaw(HostedItem::Kind kind);

template <>
std::optional<HostedItem::Kind> fromRaw<HostedItem::Kind>(std::string_view raw);

} // namespace trelis
