#include "ItemHost/HelperProgram.h"

// A build without an identifier in its bundle still serves its own section's port.
int main() { return trelis::HelperProgram::run("app.vesk9.Trelis.items.alwaysHidden"); }
