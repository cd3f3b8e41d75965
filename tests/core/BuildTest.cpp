/*
 * Holds one test that passes as soon as the test program runs.
 */
#include <gtest/gtest.h>

TEST(Build, TestsRun) { SUCCEED(); }
