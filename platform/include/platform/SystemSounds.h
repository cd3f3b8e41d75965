#pragma once

// The system's named sounds and its beep, through the backend the program's entry installed
// (SystemService.h). Without a backend nothing sounds and no named sound is found.

#include <string>

namespace trelis::SystemSounds {

class Backend {
public:
    virtual ~Backend() = default;
    // Plays the sound of that name; false when the system has no sound of that name.
    virtual bool play(const std::string& name) = 0;
    virtual void beep() = 0;
};

// False when no sound of that name exists (or no backend is installed).
bool play(const std::string& name);
void beep();

} // namespace trelis::SystemSounds
