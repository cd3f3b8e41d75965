#pragma once

// The names of the JSON vocabulary, for headers that only declare coding: the value type, the
// raw-text lookup of enumerations, and the instant every stored time is counted in with its
// conversions. Building or reading a value needs the whole library and the helpers of
// "core/model/JSONCoding.h"; only the sources that code JSON include that, so the rest do not
// instantiate its machinery.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>
#include <ratio>
#include <string_view>

namespace trelis {

using Json = nlohmann::json;

// Every enumeration with raw texts specialises this: `fromRaw<Section>("hidden")`. Its
// counterpart is an ordinary overload `std::string_view toRaw(E)`.
template <class E>
std::optional<E> fromRaw(std::string_view raw);

// Absolute time in seconds, double precision, counted from 2001-01-01 00:00:00 UTC: the stored
// forms carry exactly this number, so instants read back bit for bit.
struct ReferenceDateClock {
    using rep = double;
    using period = std::ratio<1>;
    using duration = std::chrono::duration<double>;
    using time_point = std::chrono::time_point<ReferenceDateClock>;
    static constexpr bool is_steady = false;
};
using Instant = ReferenceDateClock::time_point;

namespace JSONCoding {

// 2001-01-01 00:00:00 UTC in Unix seconds.
inline constexpr double referenceDateUnixSeconds = 978307200.0;

double secondsSinceReferenceDate(Instant instant);
Instant instantFromReferenceSeconds(double seconds);

} // namespace JSONCoding

} // namespace trelis
