/*
 * Provides a nil test for dynamic values, a named exception, and a log that writes to a
 * replaceable sink or, without one, to std::clog.
 */
#include "platform/DynamicRuntime.h"

#include <iostream>
#include <mutex>

namespace trelis {

bool DynamicValue::isNil() const {
    if (std::holds_alternative<std::monostate>(value)) return true;
    if (auto object = std::get_if<DynamicObjectPtr>(&value)) return *object == nullptr;
    return false;
}

DynamicException::DynamicException(std::string name, std::string reason)
    : exceptionName(std::move(name)), exceptionReason(std::move(reason)),
      text(exceptionName + ": " + exceptionReason) {}

namespace {
// Built on first use, so logging also works during static initialisation.
std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}
SystemLog::Sink& sink() {
    static SystemLog::Sink installed;
    return installed;
}
} // namespace

void SystemLog::write(std::string_view line) {
    std::lock_guard guard(sinkLock());
    if (sink()) {
        // The sink runs with the lock held, so it must not call write or setSink itself.
        sink()(line);
    } else {
        std::clog << line << '\n';
    }
}

void SystemLog::setSink(Sink newSink) {
    std::lock_guard guard(sinkLock());
    sink() = std::move(newSink);
}

} // namespace trelis
