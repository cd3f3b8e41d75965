#pragma once

// One line per fuzz target (in FuzzTargets.cpp):
//
//     AMBREL_FUZZ_TARGET(Name, [](std::string_view input) { ... });
//
// The build makes a libFuzzer program "Name" for every such line (a link to the one program that
// holds them all, build/fuzz/fuzz/Name), and the regression run feeds it fuzz/corpus/Name/. The
// body gets the fuzzer's bytes as they are and may do anything but crash.

#include <functional>
#include <string_view>

namespace trelis::fuzz {

int registerTarget(const char* name, std::function<void(std::string_view)> body);

} // namespace trelis::fuzz

#define AMBREL_FUZZ_TARGET(name, ...) \
    [[maybe_unused]] static const int ambrelFuzzTarget##name = ::trelis::fuzz::registerTarget(#name, __VA_ARGS__)
