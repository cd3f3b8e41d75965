#include "core/search/CaseInsensitiveOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace trelis {

struct CaseInsensitiveOrder::Collation {
    std::unique_ptr<icu::Collator> collator;
};

CaseInsensitiveOrder::CaseInsensitiveOrder() : collation(std::make_unique<Collation>()) {
    UErrorCode status = U_ZERO_ERROR;
    collation->collator.reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status)) collation->collator.reset();
    // Secondary strength: base letters and accents count, case does not.
    if (collation->collator) collation->collator->setStrength(icu::Collator::SECONDARY);
}

CaseInsensitiveOrder::~CaseInsensitiveOrder() = default;

bool CaseInsensitiveOrder::operator()(std::string_view a, std::string_view b) const {
    if (!collation->collator) return a < b;
    UErrorCode error = U_ZERO_ERROR;
    const auto order = collation->collator->compare(
        icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size()))),
        icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size()))), error);
    return U_SUCCESS(error) && order == UCOL_LESS;
}

} // namespace trelis
