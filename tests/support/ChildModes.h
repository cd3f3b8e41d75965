#pragma once

// A test program can start itself again as a child process in a mode of its own (a stand-in copy
// of the program, a sleeper). Every test folder is one program, so the modes of all its test files
// share one entry point: it runs the first mode whose check accepts the arguments, else the tests.

namespace trelis::test {

struct ChildMode {
    using Check = bool (*)(int argc, char** argv);
    using Main = int (*)(int argc, char** argv);
    // Registers the mode for the program's lifetime; declare one at namespace scope.
    ChildMode(Check check, Main main);
};

} // namespace trelis::test
