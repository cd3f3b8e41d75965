/*
 * Checks the application's own identifier, the set of identifiers that belong to it, and which of
 * them hosts each section.
 */
#include "core/model/TrelisBundle.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

TEST(TrelisBundle, OwnSetsAndHosts) {
    EXPECT_EQ(TrelisBundle::ownID(), TrelisBundle::builtInID);
    EXPECT_EQ(TrelisBundle::allOwnBundleIDs(),
              (std::set<std::string>{"app.vesk9.Trelis", "app.vesk9.Trelis.items.hidden", "app.vesk9.Trelis.items.alwaysHidden"}));
    EXPECT_EQ(TrelisBundle::hostBundleID(Section::visible), TrelisBundle::ownID());
    EXPECT_EQ(TrelisBundle::hostBundleID(Section::hidden), "app.vesk9.Trelis.items.hidden");
    EXPECT_EQ(TrelisBundle::hostBundleID(Section::alwaysHidden), "app.vesk9.Trelis.items.alwaysHidden");
}

TEST(TrelisBundle, TheOwnIdentifierIsFixedOnceForTheLifeOfTheProcess) {
    const std::string before = TrelisBundle::ownID();
    // The identifier has already been read here, so adopting another one is refused with false,
    // and later reads still give the earlier value.
    EXPECT_FALSE(TrelisBundle::adoptOwnID("app.vesk9.Trelis.items.hidden"));
    EXPECT_EQ(TrelisBundle::ownID(), before);
}

} // namespace
} // namespace trelis
