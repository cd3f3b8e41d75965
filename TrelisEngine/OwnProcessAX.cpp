/*
 * Picks the thread for a read by comparing the element's owning process with this one; the single
 * and batch forms share the same test.
 */
#include "TrelisEngine/OwnProcessAX.h"

#include "platform/RunAndWait.h"
#include "platform/RunLoop.h"
#include "platform/Workspace.h"

namespace trelis {

std::expected<AXValue, AXError> axCopyAttribute(const DesktopServices& services, AXElement element,
                                                std::string_view attribute) {
    // A failed process lookup becomes 0, which the other overload reads in place.
    return axCopyAttribute(services, element, attribute, services.accessibility->pid(element).value_or(0));
}

std::expected<AXValue, AXError> axCopyAttribute(const DesktopServices& services, AXElement element,
                                                std::string_view attribute, std::int32_t owner) {
    Accessibility& ax = *services.accessibility;
    // Already on the main thread, the read must run directly: queueing it there and waiting would
    // block the loop that has to run it.
    if (owner != 0 && owner == services.workspace->currentProcessID() && !RunLoop::isMainThread()) {
        std::string name(attribute);
        return runAndWait(RunLoop::main(), [&ax, element, &name] { return ax.copyAttribute(element, name); });
    }
    return ax.copyAttribute(element, attribute);
}

void axCopyAttributes(const DesktopServices& services, AXElement element, std::span<const std::string_view> attributes,
                      std::int32_t owner, std::span<std::expected<AXValue, AXError>> values) {
    Accessibility& ax = *services.accessibility;
    if (owner != 0 && owner == services.workspace->currentProcessID() && !RunLoop::isMainThread()) {
        // The spans point into the caller's storage, which stays alive because this call waits for
        // the block.
        runAndWait(RunLoop::main(), [&ax, element, attributes, values] { ax.copyAttributes(element, attributes, values); });
        return;
    }
    ax.copyAttributes(element, attributes, values);
}

} // namespace trelis
