/*
 * Makes an HTML view through the installed backend; without one, callers get null and must check
 * for it.
 */
#include "platform/HTMLView.h"

#include "platform/SystemService.h"

namespace trelis {

std::unique_ptr<HTMLView> HTMLView::make(HTMLViewConfiguration configuration, double width, double height) {
    auto* backend = SystemService<Backend>::backend();
    if (!backend) return nullptr;
    return backend->makeView(configuration, width, height);
}

} // namespace trelis
