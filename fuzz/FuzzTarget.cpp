/*
 * Keeps a table of fuzz bodies by name, filled by registerTarget during static initialization and
 * used by ambrelFuzzRun to run the chosen body on each input.
 */
#include "FuzzTarget.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace trelis::fuzz {

namespace {

// A local static is built on first use, so registrations that run before main in other files
// cannot meet an unconstructed map.
std::map<std::string, std::function<void(std::string_view)>>& targets() {
    static std::map<std::string, std::function<void(std::string_view)>> all;
    return all;
}

} // namespace

int registerTarget(const char* name, std::function<void(std::string_view)> body) {
    // A repeated name keeps the first body.
    targets().emplace(name, std::move(body));
    return 0;
}

} // namespace trelis::fuzz

// Called by the program's entry with the name of the target it was started as.
int ambrelFuzzRun(const char* name, const std::uint8_t* data, std::size_t size) {
    // Looked up on the first call only; later names are ignored. The reference stays valid because
    // map entries do not move.
    static const auto& body = [name]() -> const std::function<void(std::string_view)>& {
        auto& all = trelis::fuzz::targets();
        auto found = all.find(name);
        if (found == all.end()) {
            std::fprintf(stderr, "no fuzz target named %s\n", name);
            std::abort();
        }
        return found->second;
    }();
    body(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
