#pragma once

// The machine's local user directory, as the directory service answers a query of the local
// nodes for user records with their unique id, full name and record name; and the process's real
// user id. Each step of the query can fail; a failed one gives no records at all.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trelis {

// An attribute value: text, or raw data the directory did not decode.
using DirectoryValue = std::variant<std::string, std::vector<std::uint8_t>>;

namespace DirectoryAttribute {
inline constexpr const char* uniqueID = "dsAttrTypeStandard:UniqueID";
inline constexpr const char* fullName = "dsAttrTypeStandard:RealName";
} // namespace DirectoryAttribute

struct DirectoryRecord {
    // False for a result that is no directory record.
    bool isRecord = true;
    std::optional<std::string> recordName;
    // The values of each attribute read; none where the attribute's values cannot be read.
    std::map<std::string, std::optional<std::vector<DirectoryValue>>> attributes;
    bool operator==(const DirectoryRecord&) const = default;
};

class UserDirectory {
public:
    virtual ~UserDirectory() = default;
    // Every user record of the local nodes, in the directory's order; none when the session,
    // the node, the query or the fetch fails.
    virtual std::optional<std::vector<DirectoryRecord>> localUserRecords() const = 0;
    virtual std::uint32_t realUserID() const = 0;
    // The signed-in user's full name, as the platform gives it.
    virtual std::string currentUserFullName() const = 0;
};

} // namespace trelis
