#pragma once

// A simulated backend installs itself as its service's backend for as long as it lives, and puts
// back the one it replaced when it goes (installations nest like scopes).

#include "platform/SystemService.h"

namespace trelis {

template <class Backend> class SimInstallation {
public:
    explicit SimInstallation(Backend* backend) : previous(SystemService<Backend>::install(backend)) {}
    ~SimInstallation() { SystemService<Backend>::install(previous); }
    SimInstallation(const SimInstallation&) = delete;
    SimInstallation& operator=(const SimInstallation&) = delete;

private:
    Backend* previous;
};

} // namespace trelis
