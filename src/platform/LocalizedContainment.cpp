#include "platform/LocalizedContainment.h"

#include <unicode/ucol.h>
#include <unicode/usearch.h>

#include <string>
#include <vector>

namespace vantrel {

struct LocalizedContainment::Handles
{
    UCollator *collator = nullptr;
    // One search per term, or null where ICU could not open it (a term of
    // nothing but ignorable characters): that term falls back to a plain
    // case-insensitive test.
    std::vector<UStringSearch *> searches;

    ~Handles()
    {
        // The searches borrow the collator, so they go first.
        for (UStringSearch *search : searches) {
            if (search)
                usearch_close(search);
        }
        if (collator)
            ucol_close(collator);
    }
};

LocalizedContainment::LocalizedContainment(const QList<QStringView> &terms, const QLocale &locale)
    : m_handles(std::make_unique<Handles>())
{
    for (QStringView term : terms)
        m_terms.append(term.toString());
    UErrorCode status = U_ZERO_ERROR;
    const std::string localeID = locale.name().toStdString();
    m_handles->collator = ucol_open(localeID.c_str(), &status);
    if (U_FAILURE(status)) {
        if (m_handles->collator)
            ucol_close(m_handles->collator);
        m_handles->collator = nullptr;
    } else {
        // Primary strength: base letters alone count, not case or accents.
        ucol_setStrength(m_handles->collator, UCOL_PRIMARY);
    }
    // A search keeps pointers to its pattern, which m_terms holds unchanged
    // for the object's life.
    for (const QString &term : std::as_const(m_terms)) {
        UStringSearch *search = nullptr;
        if (m_handles->collator && !term.isEmpty()) {
            status = U_ZERO_ERROR;
            const auto *pattern = reinterpret_cast<const UChar *>(term.utf16());
            search = usearch_openFromCollator(pattern, int32_t(term.size()), pattern,
                int32_t(term.size()), m_handles->collator, nullptr, &status);
            if (U_FAILURE(status)) {
                if (search)
                    usearch_close(search);
                search = nullptr;
            }
        }
        m_handles->searches.push_back(search);
    }
}

LocalizedContainment::~LocalizedContainment() = default;

bool LocalizedContainment::contains(QStringView text, qsizetype index) const
{
    const QString &term = m_terms.at(index);
    if (term.isEmpty())
        return true;
    UStringSearch *search = m_handles->searches[size_t(index)];
    if (!search)
        return text.contains(term, Qt::CaseInsensitive);
    // ICU refuses an empty text; nothing non-empty is contained in it.
    if (text.isEmpty())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    usearch_setText(
        search, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    if (U_FAILURE(status))
        return text.contains(term, Qt::CaseInsensitive);
    const int32_t position = usearch_first(search, &status);
    if (U_FAILURE(status))
        return text.contains(term, Qt::CaseInsensitive);
    return position != USEARCH_DONE;
}

bool LocalizedContainment::containsAll(QStringView text) const
{
    for (qsizetype index = 0; index < m_terms.size(); ++index) {
        if (!contains(text, index))
            return false;
    }
    return true;
}

bool localizedStandardContains(QStringView text, QStringView term, const QLocale &locale)
{
    return LocalizedContainment({term}, locale).contains(text, 0);
}

} // namespace vantrel
