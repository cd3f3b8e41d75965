/*
 * Checks the command-line parser with one table of argument lists and the exact result each must
 * give: a set of options, a help or version request, or a usage error with its wording. Each row
 * is parsed on its own, so rows can be added or reordered freely.
 */
#include "Trelis/startup/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelis {
namespace {

using CommandLine::Options;
using CommandLine::Parsed;
using CommandLine::Request;
using CommandLine::UsageError;

Parsed parse(std::vector<std::string_view> arguments) { return CommandLine::parse(arguments); }

TEST(CommandLineTest, ReadsEachFormOfArguments) {
    struct Case {
        std::vector<std::string_view> arguments;
        Parsed expected;
    };
    // Order decides the outcome. With `--demo d --help --bogus` the help request wins before the
    // unknown option is reached, while `--bogus --help` fails at the first word. An option name is
    // not accepted as a path, so `--demo --help` is a missing path. Links may stand between
    // options and keep their order.
    const Case cases[] = {
        {{}, Options{}},
        {{"--demo", "out"}, Options{.screenshot = std::nullopt, .demo = "out", .gallery = std::nullopt, .links = {}}},
        {{"--screenshot", "/tmp/bar", "--demo", "d"}, Options{.screenshot = "/tmp/bar", .demo = "d", .gallery = std::nullopt, .links = {}}},
        {{"--wait-for-pid=12:34", "--demo", "d"}, Options{.screenshot = std::nullopt, .demo = "d", .gallery = std::nullopt, .links = {}}},
        {{"--demo", "d", "--help", "--bogus"}, Request::help},
        {{"-h"}, Request::help},
        {{"--version", "--help"}, Request::version},
        {{"--demo"}, UsageError{"--demo needs a path"}},
        {{"--screenshot", ""}, UsageError{"--screenshot needs a path"}},
        {{"--demo", "--help"}, UsageError{"--demo needs a path"}},
        {{"--bogus", "--help"}, UsageError{"unknown option '--bogus'"}},
        {{"demo"}, UsageError{"unknown option 'demo'"}},
        {{"ambrel://show", "--demo", "d", "ambrel://search?q=wifi"},
         Options{.screenshot = std::nullopt, .demo = "d", .gallery = std::nullopt, .links = {"ambrel://show", "ambrel://search?q=wifi"}}},
        {{"--gallery", "pictures"}, Options{.screenshot = std::nullopt, .demo = std::nullopt, .gallery = "pictures", .links = {}}},
        {{"--gallery"}, UsageError{"--gallery needs a path"}},
        {{"--gallery", "g", "--demo", "d"}, UsageError{"--demo and --gallery exclude each other"}},
        {{"https://example.com"}, UsageError{"unknown option 'https://example.com'"}},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Joins the arguments into the failure message, since the rows have no names.
        for (auto argument : c.arguments) shown += std::string(argument) + " ";
        EXPECT_EQ(parse(c.arguments), c.expected) << shown;
    }
}

} // namespace
} // namespace trelis
