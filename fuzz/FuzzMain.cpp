// The one libFuzzer program behind every fuzz target. build/fuzz/fuzz/<target> is a link to it,
// and the name it was started under picks the target, so a new target links nothing new.

#include <cstddef>
#include <cstdint>
#include <string>

int ambrelFuzzRun(const char* name, const std::uint8_t* data, std::size_t size);

namespace {

std::string& chosenTarget() {
    static std::string name;
    return name;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (*argc > 0) {
        std::string started = (*argv)[0];
        const auto slash = started.rfind('/');
        chosenTarget() = slash == std::string::npos ? started : started.substr(slash + 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return ambrelFuzzRun(chosenTarget().c_str(), data, size);
}
