/*
 * Turns one room reading into a verdict, with toggleReads carrying the count between calls.
 */
#include "core/bar/RestoreCheck.h"

namespace trelis {

std::optional<RestoreCheck::Verdict> RestoreCheck::read(bool isShort) {
    if (!isShort) return Verdict::fits;
    ++toggleReads;
    if (toggleReads > 1) return Verdict::tooShort;
    return std::nullopt;
}

} // namespace trelis
