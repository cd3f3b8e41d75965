#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace trelis::test {

// Lays out an application bundle folder for a test: "<folder>/Contents/Info.plist" with the given
// string entries (and "CFBundleExecutable" when `executableTarget` is set, whose
// "Contents/MacOS/<name>" then links to that program), plus resources on request.
struct TestBundle {
    std::filesystem::path folder;

    static TestBundle make(const std::filesystem::path& folder, const std::map<std::string, std::string>& info,
                           const std::filesystem::path& executableTarget = {},
                           const std::string& executableName = "Ambrel");

    void writeResource(const std::string& fileName, const std::string& contents) const;
};

// The program's own bundle as the build laid it out ("Ambrel.app" beside the test programs'
// folder), found from the running test program so that no build path is compiled in.
const std::filesystem::path& builtBundle();

// A copy of the built bundle, file by file, as "<folder>/Ambrel.app" (the application as a user
// copies it elsewhere); answers its program.
std::filesystem::path copyOfTheBuiltBundle(const std::filesystem::path& folder);

} // namespace trelis::test
