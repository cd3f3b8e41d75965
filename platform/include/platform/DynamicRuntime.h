#pragma once

// The dynamic object runtime through which private system frameworks are reached by name: open a
// library, look a class up, ask whether instances respond to a selector, send messages. Messages
// may throw `DynamicException`; callers catch it at the call. Plain functions of private
// libraries are looked up by name as `DynamicFunction`s. Everything may be missing.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trelis {

class DynamicObject;
struct DynamicValue;

using DynamicObjectPtr = std::shared_ptr<DynamicObject>;
// A block handed to the framework; it may be called on any thread, later, or never.
using DynamicBlock = std::function<void(const DynamicValue&)>;

struct DynamicValue {
    // monostate is nil.
    std::variant<std::monostate, std::int64_t, double, std::string, std::vector<DynamicValue>, DynamicObjectPtr,
                 DynamicBlock>
        value;

    bool isNil() const;
    const DynamicObjectPtr* object() const { return std::get_if<DynamicObjectPtr>(&value); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value); }
};

// The runtime's exception: a name and a reason, as the platform raises them.
class DynamicException : public std::exception {
public:
    DynamicException(std::string name, std::string reason);
    const char* what() const noexcept override { return text.c_str(); }
    const std::string& name() const { return exceptionName; }
    const std::string& reason() const { return exceptionReason; }

private:
    std::string exceptionName;
    std::string exceptionReason;
    std::string text;
};

class DynamicObject {
public:
    virtual ~DynamicObject() = default;
    virtual std::string className() const = 0;
    virtual bool respondsToSelector(std::string_view selector) const = 0;
    // Throws DynamicException where the framework raises.
    virtual DynamicValue send(std::string_view selector, std::vector<DynamicValue> arguments) = 0;
};

struct DynamicMethod {
    std::string selector;
    std::optional<std::string> typeEncoding;
    bool operator==(const DynamicMethod&) const = default;
};

struct DynamicProperty {
    std::string name;
    std::optional<std::string> attributes;
    bool operator==(const DynamicProperty&) const = default;
};

class DynamicClass {
public:
    virtual ~DynamicClass() = default;
    virtual std::string name() const = 0;
    virtual std::optional<std::string> superclassName() const = 0;
    virtual bool instancesRespondToSelector(std::string_view selector) const = 0;
    // A fresh, uninitialised instance; nil where allocation fails. Throws where the framework raises.
    virtual DynamicObjectPtr alloc() = 0;
    virtual std::vector<DynamicMethod> classMethods() const = 0;
    virtual std::vector<DynamicMethod> instanceMethods() const = 0;
    virtual std::vector<DynamicProperty> properties() const = 0;
    // Sends a class message (a class method); throws where the framework raises, as for an
    // unrecognised selector.
    virtual DynamicValue sendToClass(std::string_view selector, std::vector<DynamicValue> arguments) {
        (void)arguments;
        throw DynamicException("NSInvalidArgumentException", "unrecognized class selector " + std::string(selector));
    }
};

using DynamicFunction = std::function<DynamicValue(std::vector<DynamicValue>)>;

class DynamicRuntime {
public:
    virtual ~DynamicRuntime() = default;
    // Opens a library with lazy binding; false when it cannot be opened.
    virtual bool openLibrary(const std::string& path) = 0;
    virtual std::shared_ptr<DynamicClass> lookUpClass(std::string_view name) = 0;
    virtual std::optional<DynamicFunction> lookUpFunction(std::string_view name) = 0;
};

// The platform's system log (not the program's log file). Lines go to standard error unless a
// sink is installed; tests install one to read them.
namespace SystemLog {
void write(std::string_view line);
using Sink = std::function<void(std::string_view)>;
void setSink(Sink sink);
} // namespace SystemLog

} // namespace trelis
