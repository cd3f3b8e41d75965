/*
 * Keeps account records in memory for lookups, with a switch that makes the lookup fail. One mutex
 * guards both the records and the switch.
 */
#include "sim/SimUserDirectory.h"

#include <algorithm>

namespace trelis {

SimUserDirectory::SimUserDirectory() {
    addAccount("root", 0, "System Administrator");
    addAccount("_spotlight", 89, "Spotlight");
    addAccount("morgan", signedInUserID, "Morgan Vale");
}

void SimUserDirectory::addAccount(const std::string& name, std::uint32_t uid, std::optional<std::string> fullName) {
    DirectoryRecord record;
    record.recordName = name;
    record.attributes[DirectoryAttribute::uniqueID] = std::vector<DirectoryValue>{std::to_string(uid)};
    // No full name is stored as an empty list, so the attribute itself is still present.
    record.attributes[DirectoryAttribute::fullName] =
        fullName ? std::vector<DirectoryValue>{*fullName} : std::vector<DirectoryValue>{};
    // `addRecord` takes the lock; holding it here as well would deadlock.
    addRecord(std::move(record));
}

void SimUserDirectory::addRecord(DirectoryRecord record) {
    std::lock_guard guard(lock);
    records.push_back(std::move(record));
}

void SimUserDirectory::removeAccount(const std::string& name) {
    std::lock_guard guard(lock);
    // Names need not be unique: every record of this name goes.
    std::erase_if(records, [&](const DirectoryRecord& record) { return record.recordName == name; });
}

void SimUserDirectory::setFails(bool value) {
    std::lock_guard guard(lock);
    fails = value;
}

std::optional<std::vector<DirectoryRecord>> SimUserDirectory::localUserRecords() const {
    std::lock_guard guard(lock);
    // Failure gives no list at all, unlike an empty directory, and the records stay for when it is
    // lifted.
    if (fails) return std::nullopt;
    return records;
}

} // namespace trelis
