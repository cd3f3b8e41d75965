/*
 * Supplies the identifiers the program goes by. Its own is settled once per process behind one
 * shared flag, so adoptOwnID has to run before anything calls ownID, directly or through
 * hostBundleID or allOwnBundleIDs. After that the value is only read.
 */
#include "core/model/TrelisBundle.h"

#include <mutex>

namespace trelis::TrelisBundle {

namespace {

// The identifier, fixed by whichever comes first: the entry point's hand-over or the first read.
struct OwnIdentity {
    std::once_flag fixed;
    std::string id;
};

OwnIdentity& ownIdentity() {
    static OwnIdentity identity;
    return identity;
}

} // namespace

bool adoptOwnID(std::optional<std::string> bundleIdentifier) {
    bool adopted = false;
    auto& identity = ownIdentity();
    std::call_once(identity.fixed, [&] {
        // An empty identifier counts as none. The lambda does not run again once the value is
        // fixed, which leaves adopted false for a later call.
        identity.id = bundleIdentifier && !bundleIdentifier->empty() ? std::move(*bundleIdentifier) : std::string(builtInID);
        adopted = true;
    });
    return adopted;
}

const std::string& ownID() {
    auto& identity = ownIdentity();
    std::call_once(identity.fixed, [&] { identity.id = std::string(builtInID); });
    // The string does not change once the flag is set, so the reference can be kept and read
    // without a lock.
    return identity.id;
}

const std::set<std::string>& helperBundleIDs() {
    static const std::set<std::string> ids{std::string(hiddenHelperID), std::string(alwaysHiddenHelperID)};
    return ids;
}

std::set<std::string> allOwnBundleIDs() {
    // This is a copy, so the shared set stays as it is; a repeat is dropped when ownID is
    // builtInID or a helper's identifier.
    std::set<std::string> ids = helperBundleIDs();
    ids.insert(ownID());
    ids.insert(std::string(builtInID));
    return ids;
}

std::string hostBundleID(Section section) {
    switch (section) {
    case Section::visible:
        return ownID();
    case Section::hidden:
        return std::string(hiddenHelperID);
    case Section::alwaysHidden:
        return std::string(alwaysHiddenHelperID);
    }
    return ownID();
}

} // namespace trelis::TrelisBundle
