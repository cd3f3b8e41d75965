#pragma once

// The order a person of the user's locale expects of names in a list: letter case ignored,
// accents told apart. Ties are equal, so a stable sort keeps their original order.

#include <memory>
#include <string_view>

namespace trelis {

class CaseInsensitiveOrder {
public:
    CaseInsensitiveOrder();
    ~CaseInsensitiveOrder();
    CaseInsensitiveOrder(const CaseInsensitiveOrder&) = delete;
    CaseInsensitiveOrder& operator=(const CaseInsensitiveOrder&) = delete;

    // True when `a` sorts before `b`; without the locale's collation, by bytes.
    bool operator()(std::string_view a, std::string_view b) const;

private:
    struct Collation;
    std::unique_ptr<Collation> collation;
};

} // namespace trelis
