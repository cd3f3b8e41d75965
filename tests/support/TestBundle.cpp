/*
 * Lays out application bundles on disk for tests: a folder with a property list, an optional link
 * to an executable, and resource files added later. It also finds the bundle built beside the test
 * programs and copies it, for tests that need one of their own.
 */
#include "support/TestBundle.h"

#include <fstream>
#include <stdexcept>

namespace trelis::test {

namespace {

// Goes character by character, so the ampersand of an escape just written is not escaped again.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

TestBundle TestBundle::make(const std::filesystem::path& folder, const std::map<std::string, std::string>& info,
                            const std::filesystem::path& executableTarget, const std::string& executableName) {
    std::filesystem::create_directories(folder / "Contents" / "MacOS");
    auto entries = info;
    if (!executableTarget.empty()) {
        // emplace keeps a CFBundleExecutable already given in `info`. The link is named
        // `executableName` either way, and creating it throws if that name is already taken.
        entries.emplace("CFBundleExecutable", executableName);
        std::filesystem::create_symlink(executableTarget, folder / "Contents" / "MacOS" / executableName);
    }
    std::ofstream plist(folder / "Contents" / "Info.plist", std::ios::trunc);
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries) {
        plist << "\t<key>" << escaped(key) << "</key>\n\t<string>" << escaped(value) << "</string>\n";
    }
    plist << "</dict>\n</plist>\n";
    // A failed open is caught here too, since a stream that has failed stays failed through the
    // writes.
    if (!plist) throw std::runtime_error("cannot write the test bundle");
    return TestBundle{folder};
}

void TestBundle::writeResource(const std::string& fileName, const std::string& contents) const {
    std::filesystem::create_directories(folder / "Contents" / "Resources");
    std::ofstream file(folder / "Contents" / "Resources" / fileName, std::ios::trunc | std::ios::binary);
    file << contents;
}

// Goes two folders up from the running program: /build/tests/unit gives /build/Ambrel.app. Worked
// out once and then kept.
const std::filesystem::path& builtBundle() {
    static const std::filesystem::path bundle =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "Ambrel.app";
    return bundle;
}

// Returns the executable inside the copy, not the bundle folder.
std::filesystem::path copyOfTheBuiltBundle(const std::filesystem::path& folder) {
    const auto copy = folder / "Ambrel.app";
    std::filesystem::create_directories(folder);
    std::filesystem::copy(builtBundle(), copy, std::filesystem::copy_options::recursive);
    return copy / "Contents" / "MacOS" / "Ambrel";
}

} // namespace trelis::test
