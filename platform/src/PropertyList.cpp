#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace trelis::PropertyList {
namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

plist_t toPlist(const DefaultsValue& value) {
    return std::visit(
        [](const auto& v) -> plist_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return plist_new_bool(v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                // This libplist keeps integers unsigned; the bits round-trip a signed value.
                return plist_new_uint(static_cast<std::uint64_t>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                return plist_new_real(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return plist_new_string(v.c_str());
            } else if constexpr (std::is_same_v<T, DefaultsValue::Data>) {
                return plist_new_data(reinterpret_cast<const char*>(v.data()), v.size());
            } else if constexpr (std::is_same_v<T, DefaultsValue::Date>) {
                double whole = std::floor(v.secondsSince2001);
                return plist_new_date(static_cast<int32_t>(whole),
                                      static_cast<int32_t>(std::lround((v.secondsSince2001 - whole) * 1e6)));
            } else if constexpr (std::is_same_v<T, DefaultsValue::Array>) {
                plist_t array = plist_new_array();
                for (const auto& element : v) plist_array_append_item(array, toPlist(element));
                return array;
            } else {
                plist_t dict = plist_new_dict();
                for (const auto& [key, element] : v) plist_dict_set_item(dict, key.c_str(), toPlist(element));
                return dict;
            }
        },
        value.value);
}

std::optional<DefaultsValue> fromPlist(plist_t node, int depth) {
    if (!node || depth > maxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return DefaultsValue(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return DefaultsValue(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return DefaultsValue(d);
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        std::string text = s ? s : "";
        std::free(s);
        return DefaultsValue(std::move(text));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        DefaultsValue::Data data(bytes, bytes + length);
        std::free(bytes);
        return DefaultsValue(std::move(data));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return DefaultsValue(DefaultsValue::Date{sec + usec / 1e6});
    }
    case PLIST_ARRAY: {
        DefaultsValue::Array array;
        uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            auto element = fromPlist(plist_array_get_item(node, i), depth + 1);
            if (!element) return std::nullopt;
            array.push_back(std::move(*element));
        }
        return DefaultsValue(std::move(array));
    }
    case PLIST_DICT: {
        DefaultsValue::Dictionary dict;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            auto element = fromPlist(item, depth + 1);
            std::string name = key ? key : "";
            std::free(key);
            if (!element) {
                std::free(iter);
                return std::nullopt;
            }
            dict.emplace(std::move(name), std::move(*element));
        }
        std::free(iter);
        return DefaultsValue(std::move(dict));
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::expected<std::string, std::string> encodeBinary(const DefaultsValue& value) {
    PlistPtr root(toPlist(value));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    if (!bytes) return std::unexpected(std::string("the value does not encode"));
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    return out;
}

std::expected<DefaultsValue, std::string> decode(std::string_view bytes) {
    if (bytes.empty()) return std::unexpected(std::string("empty"));
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) return std::unexpected(std::string("too large"));
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    PlistPtr owned(root);
    if (!root) return std::unexpected(std::string("not a property list"));
    auto value = fromPlist(root, 0);
    if (!value) return std::unexpected(std::string("a value that cannot be read"));
    return *value;
}

} // namespace trelis::PropertyList
