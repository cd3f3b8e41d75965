/*
 * Checks a command as a whole before its parts: the count first, then the titles against each
 * other, then each item by its own rules.
 */
#include "core/wire/HelperCommand.h"

#include "core/model/TextEquality.h"

#include <unordered_set>

namespace trelis {

bool HelperCommand::passesMessageChecks() const {
    const auto* sync = std::get_if<Sync>(&value);
    if (sync == nullptr) {
        return true;
    }
    if (sync->items.size() > maxItems) {
        return false;
    }
    // The set holds views of the titles owned by the command. An equivalent title is not inserted
    // again, so a set smaller than the list reveals a duplicate.
    std::unordered_set<std::string_view, TextEquality::Hash, TextEquality::Equal> titles;
    for (const HostedItem& item : sync->items) {
        titles.insert(item.title);
    }
    if (titles.size() != sync->items.size()) {
        return false;
    }
    for (const HostedItem& item : sync->items) {
        if (!item.passesMessageChecks()) {
            return false;
        }
    }
    return true;
}

} // namespace trelis
