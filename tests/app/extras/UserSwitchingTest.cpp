// The accounts the user-switching extra offers, read from the simulated machine's local
// directory: who is left out, names without a full name, and the order of full names that differ
// only in case.

#include "Trelis/extras/UserSwitching.h"
#include "sim/SimUserDirectory.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

using Account = UserSwitching::Account;

class UserSwitchingTest : public ::testing::Test {
protected:
    std::vector<Account> accounts() {
        DesktopServices services;
        services.userDirectory = &directory;
        return UserSwitching(services, [](std::string_view) {}).accounts();
    }
    void addRecordWithID(const std::string& name, DirectoryValue id) {
        DirectoryRecord record;
        record.recordName = name;
        record.attributes[DirectoryAttribute::uniqueID] = std::vector<DirectoryValue>{std::move(id)};
        directory.addRecord(std::move(record));
    }

    SimUserDirectory directory;
};

TEST_F(UserSwitchingTest, OtherPeoplesAccountsAreOfferedByFullNameAndNobodyElse) {
    directory.addAccount("_daemonish", 600, "Daemon");       // a system account
    directory.addAccount("guest", 499, "Guest");             // below 500
    directory.addAccount("sam", 502);                         // no full name: its short name
    directory.addAccount("alex", 500, "alex Rivera");         // 500 is a person's
    directory.addAccount("blair", 503, "Alex rivera");        // same name but for case: directory order
    directory.addAccount("casey", 504, "Ádám Kovács");
    addRecordWithID("nonumber", std::string("abc"));
    addRecordWithID("toolarge", std::string("4294967296"));
    addRecordWithID("signed", std::string("-600"));
    addRecordWithID("rawdata", std::vector<std::uint8_t>{'6', '0', '0'});
    DirectoryRecord nameless;
    nameless.attributes[DirectoryAttribute::uniqueID] = std::vector<DirectoryValue>{std::string("700")};
    directory.addRecord(nameless);

    EXPECT_EQ(accounts(), (std::vector<Account>{{"casey", "Ádám Kovács", 504},
                                                {"alex", "alex Rivera", 500},
                                                {"blair", "Alex rivera", 503},
                                                {"sam", "sam", 502}}));
}

TEST_F(UserSwitchingTest, ADirectoryThatCannotBeReadOffersNoAccounts) {
    directory.addAccount("alex", 502, "Alex Rivera");
    ASSERT_EQ(accounts().size(), 1u);
    DirectoryRecord notARecord;
    notARecord.isRecord = false;
    directory.addRecord(notARecord);
    EXPECT_TRUE(accounts().empty());
    directory.setFails(true);
    EXPECT_TRUE(accounts().empty());
}

} // namespace
} // namespace trelis::test
