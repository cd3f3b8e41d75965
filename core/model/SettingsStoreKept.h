#pragma once

// What loading the settings gives beside the settings themselves: the stored JSON a tolerant read
// could not take in, written back unchanged by `SettingsStore::save`. Apart from "SettingsStore.h"
// because it holds JSON values whole; only the code that loads and saves the settings includes it.

#include "core/model/JSONCoding.h"
#include "core/model/SettingsStore.h"

#include <map>
#include <optional>
#include <string>

namespace trelis {

struct SettingsStore::Kept {
    struct Field {
        Json stored;                                  // the field's JSON as it was stored
        std::optional<nlohmann::ordered_json> asRead; // the JSON of the value read from it
        bool operator==(const Field&) const = default;
    };
    // By JSON key: fields that fell back to their default or read back differently. Each is
    // written back as stored while its value is still the one read from it.
    std::map<std::string, Field, std::less<>> fields;
    // Keys this version does not know (a newer version's), each with its JSON as stored: written
    // back unchanged, so a downgrade and an upgrade lose nothing the newer version kept.
    std::map<std::string, Json, std::less<>> unknownKeys;
    // The stored value could not be read at all (no data, not JSON, not an object): it is left
    // in place until the settings differ from the defaults that replaced it.
    bool holdsUnreadableDocument = false;
    // Why the stored value could not be read, for the log; empty when it could.
    std::string unreadableReason;
    bool operator==(const Kept&) const = default;
};

struct SettingsStore::Loaded {
    SettingsStore settings;
    Kept kept;
};

} // namespace trelis
