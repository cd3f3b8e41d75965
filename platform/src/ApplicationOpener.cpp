/*
 * Hands a request to open an application to the current backend; without one, the completion, if
 * set, gets an error before open returns.
 */
#include "platform/ApplicationOpener.h"

#include "platform/SystemService.h"

namespace trelis::ApplicationOpener {

void open(const std::string& path, const Configuration& configuration, Completion completion) {
    if (auto* backend = SystemService<Backend>::backend()) {
        backend->open(path, configuration, std::move(completion));
        return;
    }
    if (completion) completion("The application can't be opened.");
}

} // namespace trelis::ApplicationOpener
