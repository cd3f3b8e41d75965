// Fontconfig keeps allocations for the life of the process that LeakSanitizer cannot trace back to
// a root (its pattern and cache tables); they are the library's, not ours, and freed only at exit.
// Linked into every test program (a static library would leave this unreferenced file out).

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
