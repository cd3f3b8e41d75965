#pragma once

// The simulated machine's local accounts: the signed-in user "morgan" (id 501) and the system's
// underscore accounts to begin with. Tests add accounts, records of any shape, and failures.

#include "platform/UserDirectory.h"

#include <mutex>

namespace trelis {

class SimUserDirectory final : public UserDirectory {
public:
    SimUserDirectory();

    static constexpr std::uint32_t signedInUserID = 501;

    // An account with a short name, an id and (optionally) a full name.
    void addAccount(const std::string& name, std::uint32_t uid, std::optional<std::string> fullName = std::nullopt);
    void addRecord(DirectoryRecord record);
    void removeAccount(const std::string& name);
    // The directory cannot be read at all.
    void setFails(bool fails);

    std::optional<std::vector<DirectoryRecord>> localUserRecords() const override;
    std::uint32_t realUserID() const override { return signedInUserID; }
    std::string currentUserFullName() const override { return "Morgan Vale"; }

private:
    mutable std::mutex lock;
    std::vector<DirectoryRecord> records;
    bool fails = false;
};

} // namespace trelis
