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
    // The C locale's collation is code-point order, which sorts every capital before every small
    // letter: without a locale of the user's, the common order of all locales stands in.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
    collation->collator.reset(icu::Collator::createInstance(locale, status));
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
