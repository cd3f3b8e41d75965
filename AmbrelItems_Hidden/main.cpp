/*
 * Runs the shared helper program with this build's own fallback identifier.
 */
#include "ItemHost/HelperProgram.h"

int main() { return trelis::HelperProgram::run("app.vesk9.Trelis.items.hidden"); }
