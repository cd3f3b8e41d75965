#pragma once

// The language the application runs in, when the user picks another than the system's. Stored as
// "AppleLanguages" in the application's own defaults domain, which is read at start, so a new
// choice takes effect after a relaunch that the application offers at once. The General pane
// stores a choice with `apply`, then asks with `confirmRelaunch`; `relaunchApp` also serves the
// icon-spacing change.

#include "core/model/JSONTypes.h"

#include <optional>
#include <string_view>
#include <vector>

namespace trelis {

// A value type rather than a bare enumeration, so the choices and the operations share one name:
// `AppLanguage::ja`, `AppLanguage::current()`.
class AppLanguage {
public:
    enum Value { system, en, de, fr, es, it, ptBR, ja, zhHans, ko, ru };

    constexpr AppLanguage(Value value) : value(value) {}
    // Compares, switches and hashes as its case.
    constexpr operator Value() const { return value; }

    // Every case in declaration order.
    static const std::vector<AppLanguage>& allCases();

    // The choice the application's own domain names (never the global language list).
    static AppLanguage current();
    // Writes "AppleLanguages" (a list of the one raw value) or removes it for `system`.
    static void apply(AppLanguage language);
    // Asks "Relaunch Now" / "Later"; "Relaunch Now" stores the settings tab to reopen ("General")
    // and relaunches.
    static void confirmRelaunch();

private:
    Value value;
};

// The raw value ("" for `system`, "pt-BR", "zh-Hans", ...).
std::string_view toRaw(AppLanguage language);

// Exact, case-sensitive match of a raw value.
template <> std::optional<AppLanguage> fromRaw<AppLanguage>(std::string_view raw);

inline constexpr const char* reopenSettingsAfterRelaunchKey = "trelis.reopenSettingsAfterRelaunch";

// Starts a new copy of the application that waits for this one to end, then asks this one to
// quit. When no new copy could be started it logs why and the application keeps running, since a
// quit would leave the user without it. True when the quit was asked for.
bool relaunchApp();

} // namespace trelis
