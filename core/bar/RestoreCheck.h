#pragma once

// Two reads in a row must find the room short before it counts as short.

#include <optional>

namespace trelis {

struct RestoreCheck {
    // `tooShort` is the case the room was found short ("short" is a keyword here).
    enum class Verdict { fits, tooShort };

    int toggleReads = 0;  // reads so far that found the room short
    bool operator==(const RestoreCheck&) const = default;

    // `fits` when the room is not short (the count is kept); otherwise `tooShort` from the second
    // short read on, none before it.
    std::optional<Verdict> read(bool isShort);
};

} // namespace trelis
