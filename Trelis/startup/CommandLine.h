#pragma once

// The options the program is started with. Reading them only tells what was asked: the entry
// point writes the help or version text or the usage error and ends with its status.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trelis::CommandLine {

inline constexpr std::string_view usage =
    "usage: Ambrel [--demo FOLDER | --gallery FOLDER] [--screenshot PATH] [LINK...]\n"
    "Runs Ambrel on the simulated desktop until Ctrl-C or SIGTERM.\n"
    "\n"
    "  --demo FOLDER      the demo desktop: a laptop display with a dozen applications' icons and a\n"
    "                     layout that puts some of them away; plays a short scenario, writes numbered\n"
    "                     pictures of the display and the log into FOLDER (the demo's own home is\n"
    "                     FOLDER/home), then keeps running\n"
    "  --gallery FOLDER   the demo desktop on a fresh home: walks every window state a user meets\n"
    "                     (onboarding, command bar, panel, settings, layout editor, live mode), writes\n"
    "                     a numbered picture of each and the log into FOLDER, then quits\n"
    "  --screenshot PATH  writes PATH-before.png and PATH-after.png around the launch, and PATH.png\n"
    "                     on SIGUSR1\n"
    "  LINK               an ambrel: link; a copy already running carries it out and this one ends,\n"
    "                     else this copy carries it out once it has started\n"
    "  --help             shows this text\n"
    "  --version          shows the version\n";

struct Options {
    std::optional<std::filesystem::path> screenshot;
    std::optional<std::filesystem::path> demo;
    std::optional<std::filesystem::path> gallery;
    // Links of the "ambrel" scheme, in the order given, as a desktop's link handler passes them.
    std::vector<std::string> links;
    bool operator==(const Options&) const = default;
};

// A request that ends the program at once: the help text (status 0) or the version (status 0).
enum class Request { help, version };

// What is wrong with the arguments ("--demo needs a path", "--demo and --gallery exclude each
// other"); the program ends with status 2.
struct UsageError {
    std::string message;
    bool operator==(const UsageError&) const = default;
};

using Parsed = std::variant<Options, Request, UsageError>;

// The arguments after the program's name. The first help or version request wins over what
// follows it; the argument a relaunch passes to the new copy is left to the launcher.
Parsed parse(std::span<const std::string_view> arguments);

} // namespace trelis::CommandLine
