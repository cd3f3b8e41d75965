/*
 * Turns the arguments, passed without the program name, into options, a help or version request,
 * or a usage error. It scans left to right and the first request or error ends the scan, so
 * "--version" wins over an unknown option after it but not over one before it.
 */
#include "Trelis/startup/CommandLine.h"

#include "core/model/AutomationLink.h"
#include "platform/ApplicationLauncher.h"

namespace trelis::CommandLine {

Parsed parse(std::span<const std::string_view> arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") return Request::help;
        if (argument == "--version") return Request::version;
        if (argument == "--screenshot" || argument == "--demo" || argument == "--gallery") {
            // "--demo --gallery" fails here, as the next argument looks like an option, not a
            // path.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty() || arguments[i + 1].starts_with("--"))
                return UsageError{std::string(argument) + " needs a path"};
            auto& path = argument == "--demo" ? options.demo : argument == "--gallery" ? options.gallery : options.screenshot;
            // The increment consumes the path. A repeated option overwrites the earlier one.
            path = std::filesystem::path(arguments[++i]);
            continue;
        }
        // Skipped because a relaunched copy receives it from the launcher.
        if (argument.starts_with(ApplicationLauncher::waitArgument)) continue;
        if (AutomationLink::hasScheme(argument)) {
            options.links.emplace_back(argument);
            continue;
        }
        return UsageError{"unknown option '" + std::string(argument) + "'"};
    }
    // Both play on the demo desktop, and only one scenario runs.
    if (options.demo && options.gallery) return UsageError{"--demo and --gallery exclude each other"};
    return options;
}

} // namespace trelis::CommandLine
