#pragma once

// Copies the predecessor's preferences ("app.vesk9.Quarn") once into this application's defaults,
// for a user who has no settings of this application yet, with the predecessor's identifiers in
// keys and in UTF-8 data values rewritten to the application's. The delegate's initialiser calls
// it before the hub loads the settings document. The mark "app.vesk9.Trelis.migratedFromQuarn"
// makes it a one-time step; the predecessor's domain is never changed.

#include <optional>
#include <string>

namespace trelis {

inline constexpr const char* predecessorDomain = "app.vesk9.Quarn";
inline constexpr const char* migratedFromQuarnKey = "app.vesk9.Trelis.migratedFromQuarn";

void migrateFromPredecessor();

namespace PredecessorRewrite {
std::string key(std::string key);
// The rewritten text of a data value, or none when it is to be copied byte for byte.
std::optional<std::string> dataText(const std::string& bytes);
} // namespace PredecessorRewrite

} // namespace trelis
