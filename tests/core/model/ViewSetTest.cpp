#include "core/model/ViewSet.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace trelis {
namespace {

// Membership answers as a sorted search would: texts sharing long beginnings, a prefix of a held
// text, the empty text, repeats, and more texts than the first room holds.
TEST(ViewSet, AnswersAsTheSortedListItViews) {
    std::vector<std::string> held;
    for (int index = 0; index < 300; ++index) held.push_back("com.vendorly.tool" + std::to_string(index * 3));
    held.push_back("");
    held.push_back(held.front());
    const std::set<std::string> sorted(held.begin(), held.end());
    ViewSet set(held);
    std::vector<std::string> asked{"", "com.vendorly.tool", "com.vendorly.tool0", "com.vendorly.tool1",
                                   "com.vendorly.tool897", "com.vendorly.tool898", "com.vendorly.tool8970", "x"};
    for (int index = 0; index < 900; ++index) asked.push_back("com.vendorly.tool" + std::to_string(index));
    for (const auto& text : asked) EXPECT_EQ(set.contains(text), sorted.contains(text)) << '"' << text << '"';

    ViewSet growing;
    EXPECT_FALSE(growing.contains("com.vendorly.tool0"));
    EXPECT_FALSE(growing.contains(""));
    for (const auto& text : sorted) growing.insert(text);
    for (const auto& text : asked) EXPECT_EQ(growing.contains(text), sorted.contains(text)) << '"' << text << '"';
}

} // namespace
} // namespace trelis
