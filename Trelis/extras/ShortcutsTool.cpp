/*
 * Runs the shortcuts command-line tool as a child process and turns its printed lines into a
 * library of folders and shortcuts. A read is a chain of runs awaited one after another: first the
 * folder names, then one listing for each folder, then the shortcuts that lie in no folder.
 * Listings share one helper that waits for the output, while starting a shortcut is detached and
 * reports nothing back to its caller.
 */
#include "Trelis/extras/ShortcutsTool.h"

#include "Trelis/sources/LogTool.h"
#include "platform/RunLoop.h"

namespace trelis::ShortcutsTool {

namespace {

constexpr const char* toolPath = "/usr/bin/shortcuts";
// A shortcut may run long; it is left alone for a day before it counts as stuck.
constexpr Duration runLimit = std::chrono::hours(24);

} // namespace

Task<Lines> run(std::vector<std::string> arguments) {
    ChildProcess::Options options;
    options.executable = toolPath;
    options.arguments = std::move(arguments);
    auto result = co_await runTool(std::move(options), readLimit);
    Lines lines;
    // Other outcomes leave both members at their defaults, so a failed run looks the same as one
    // that printed nothing.
    if (result.outcome == ToolRun::Outcome::overTime) lines.overTime = true;
    if (result.outcome == ToolRun::Outcome::ran) lines.lines = ShortcutsLibrary::lines(result.output);
    co_return lines;
}

// Each run has its own readLimit: three folders make five runs, which may each take just under 30
// seconds without the read being given up.
Task<ShortcutsLibrary> read() {
    ShortcutsLibrary library;
    // Named first: g++ 12 cannot take a braced list straight into a coroutine's argument.
    std::vector<std::string> listFolders{"list", "--folders"};
    auto folders = co_await run(std::move(listFolders));
    if (folders.overTime) co_return ShortcutsLibrary{};
    auto entries = [](const Lines& listed) {
        std::vector<ShortcutsLibrary::Entry> found;
        for (const auto& line : listed.lines)
            if (auto entry = ShortcutsLibrary::parseEntry(line)) found.push_back(std::move(*entry));
        return found;
    };
    for (const auto& name : folders.lines) {
        // "none" is the name the last listing uses for shortcuts outside folders; skipping it here
        // keeps them from being listed twice.
        if (name == "none") continue;
        std::vector<std::string> listFolder{"list", "--folder-name", name, "--show-identifiers"};
        auto listed = co_await run(std::move(listFolder));
        if (listed.overTime) co_return ShortcutsLibrary{};
        auto shortcuts = entries(listed);
        // A folder whose listing failed has no entries either, so it is left out like an empty
        // one.
        if (!shortcuts.empty()) library.folders.push_back({name, std::move(shortcuts)});
    }
    std::vector<std::string> listUnfiled{"list", "--folder-name", "none", "--show-identifiers"};
    auto unfiled = co_await run(std::move(listUnfiled));
    if (unfiled.overTime) co_return ShortcutsLibrary{};
    library.unfiled = entries(unfiled);
    co_return library;
}

void runShortcut(const std::string& nameOrID) {
    ChildProcess::Options options;
    options.executable = toolPath;
    // The name is copied into the options, so the caller's string need not outlive this call.
    options.arguments = {"run", nameOrID};
    spawnDetached(RunLoop::main(), [options = std::move(options)]() -> Task<void> {
        (void)co_await runTool(options, runLimit);
    });
}

} // namespace trelis::ShortcutsTool
