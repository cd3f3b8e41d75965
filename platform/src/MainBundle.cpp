/*
 * Finds the application bundle of the running program and looks up its Info.plist strings,
 * executable and resources. The bundle comes from the locator service or, without one, from the
 * place of the executable; lookups that take no bundle start there. Nothing is cached, so each
 * Info.plist lookup reads and decodes the file again. Failures come back as an empty optional,
 * without a reason.
 */
#include "platform/MainBundle.h"

#include "platform/PropertyList.h"
#include "platform/SystemService.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

namespace trelis::MainBundle {

namespace {

constexpr std::uintmax_t maxInfoFileBytes = 1 << 20;

} // namespace

std::optional<std::filesystem::path> bundleOfExecutable(const std::filesystem::path& executable) {
    const auto macOS = executable.parent_path();
    const auto contents = macOS.parent_path();
    // For /opt/Demo.app/Contents/MacOS/demo the result is /opt/Demo.app; an executable at any
    // other depth has no bundle.
    if (macOS.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
    auto bundle = contents.parent_path();
    if (bundle.extension() != ".app") return std::nullopt;
    return bundle;
}

std::optional<std::filesystem::path> path() {
    // A locator's answer is final: when it finds no bundle, the executable's path is not tried.
    if (auto* locator = SystemService<Locator>::backend()) return locator->mainBundlePath();
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return bundleOfExecutable(executable);
}

std::optional<std::string> infoString(const std::filesystem::path& bundle, std::string_view key) {
    const auto file = bundle / "Contents" / "Info.plist";
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // Checked before the file is read into memory; a file of exactly 1,048,576 bytes still passes.
    if (error || size == 0 || size > maxInfoFileBytes) return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    auto parsed = PropertyList::decode(bytes);
    if (!parsed) return std::nullopt;
    const auto* entries = parsed->get<DefaultsValue::Dictionary>();
    if (!entries) return std::nullopt;
    auto found = entries->find(std::string(key));
    if (found == entries->end()) return std::nullopt;
    // Only string values count: a number or a nested dictionary under the key gives none.
    const auto* text = found->second.get<std::string>();
    if (!text) return std::nullopt;
    return *text;
}

std::optional<std::string> infoString(std::string_view key) {
    auto bundle = path();
    if (!bundle) return std::nullopt;
    return infoString(*bundle, key);
}

std::optional<std::string> bundleIdentifier() {
    auto id = infoString("CFBundleIdentifier");
    if (!id || id->empty()) return std::nullopt;
    return id;
}

std::optional<std::filesystem::path> executable(const std::filesystem::path& bundle) {
    auto name = infoString(bundle, "CFBundleExecutable");
    // The name must be a single path component: a slash could lead out of the MacOS folder, and an
    // absolute path would replace the whole prefix when joined.
    if (!name || name->empty() || name->find('/') != std::string::npos || *name == "." || *name == "..") {
        return std::nullopt;
    }
    auto file = bundle / "Contents" / "MacOS" / *name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

std::optional<std::filesystem::path> resource(std::string_view name, std::string_view type) {
    auto bundle = path();
    if (!bundle) return std::nullopt;
    auto file = *bundle / "Contents" / "Resources" / (std::string(name) + "." + std::string(type));
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

} // namespace trelis::MainBundle
