/*
 * Fills this application's defaults from the predecessor's domain. migrateFromPredecessor first
 * rules out the cases with nothing to do, then passes each key through PredecessorRewrite::key and
 * each data value through dataText. The copied settings document is finally read back to see
 * whether a login item is wanted. Every path that gets past the first test sets the mark, and the
 * copying path sets it only after its loop.
 */
#include "Trelis/startup/MigrateFromPredecessor.h"

#include "TrelisEngine/TrelisLog.h"
#include "core/model/PlainText.h"
#include "core/model/SettingsStore.h"
#include "platform/LoginItem.h"
#include "platform/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace trelis {

namespace {

constexpr std::size_t maxJSONDepth = 64;

// The search resumes behind the inserted text: a 15-character match at 0 replaced by 16 characters
// continues at 16, so a replacement is never replaced again. `from` must not be empty, or the loop
// would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Whether `value` is a JSON object whose "launchAtLogin" member is the Boolean true.
bool asksForLaunchAtLogin(const DefaultsValue::Data& bytes) {
    std::size_t depth = 0;
    bool tooDeep = false;
    auto limit = [&](int level, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if (event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) {
            // The parser reports the outermost container as level 0, so 64 nested containers pass
            // and the 65th, at level 64, sets tooDeep.
            depth = static_cast<std::size_t>(level) + 1;
            if (depth > maxJSONDepth) tooDeep = true;
        }
        return !tooDeep;
    };
    try {
        // The final false turns parse exceptions off: malformed text comes back as a discarded
        // value.
        auto document = nlohmann::json::parse(bytes.begin(), bytes.end(), limit, false);
        if (tooDeep || document.is_discarded() || !document.is_object()) return false;
        auto member = document.find("launchAtLogin");
        return member != document.end() && member->is_boolean() && member->get<bool>();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

} // namespace

namespace PredecessorRewrite {

std::string key(std::string key) {
    replaceAll(key, "app.vesk9.Quarn", "app.vesk9.Trelis");
    // The leading space is part of the match: "Width Quarn.Main" becomes "Width Trelis.Main",
    // while "MyQuarn.Main" stays.
    replaceAll(key, " Quarn.", " Trelis.");
    return key;
}

std::optional<std::string> dataText(const std::string& bytes) {
    // Binary data is left alone; the new name is a byte longer and would shift whatever follows
    // it.
    if (!PlainText::isUTF8(bytes)) return std::nullopt;
    if (bytes.find("app.vesk9.Quarn") == std::string::npos && bytes.find("::Quarn.") == std::string::npos) {
        return std::nullopt;
    }
    std::string text = bytes;
    replaceAll(text, "app.vesk9.Quarn", "app.vesk9.Trelis");
    replaceAll(text, "::Quarn.", "::Trelis.");
    return text;
}

} // namespace PredecessorRewrite

void migrateFromPredecessor() {
    auto defaults = UserDefaults::standard();
    if (defaults->boolValue(migratedFromQuarnKey) == true) return;
    if (defaults->data(SettingsStore::defaultsKey)) {
        defaults->set(migratedFromQuarnKey, true);
        return;
    }
    auto predecessor = UserDefaults::domain(predecessorDomain);
    const auto values = predecessor->dictionaryRepresentation();
    std::error_code error;
    // With the error_code overload a failed lookup counts as no file instead of throwing. An
    // existing but empty domain goes on and is logged as 0 values.
    if (values.empty() && !std::filesystem::exists(predecessor->fileURL(), error)) {
        defaults->set(migratedFromQuarnKey, true);
        return;
    }

    for (const auto& [key, value] : values) {
        DefaultsValue copied = value;
        if (const auto* data = value.get<DefaultsValue::Data>()) {
            if (auto text = PredecessorRewrite::dataText(std::string(data->begin(), data->end()))) {
                copied = DefaultsValue::Data(text->begin(), text->end());
            }
        }
        defaults->set(PredecessorRewrite::key(key), std::move(copied));
    }
    defaults->set(migratedFromQuarnKey, true);

    // Read from this application's defaults, so it sees the document after the rewrite.
    if (auto document = defaults->data(SettingsStore::defaultsKey); document && asksForLaunchAtLogin(*document)) {
        (void)LoginItem::registerMainApp();
    }
    TrelisLog::log("migration: copied " + std::to_string(values.size()) + " defaults from " + predecessorDomain);
}

} // namespace trelis
