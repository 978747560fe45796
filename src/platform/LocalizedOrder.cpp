#include "platform/LocalizedOrder.h"

#include <QLocale>

#include <unicode/ucol.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace vantrel {

namespace {

struct CollatorCloser
{
    void operator()(UCollator *collator) const { ucol_close(collator); }
};

// Opening a collator loads its tailoring; each thread keeps its own.
UCollator *collator()
{
    thread_local std::unique_ptr<UCollator, CollatorCloser> handle;
    if (!handle) {
        UErrorCode status = U_ZERO_ERROR;
        const std::string locale = QLocale().name().toStdString();
        handle.reset(ucol_open(locale.c_str(), &status));
        if (U_FAILURE(status))
            throw std::runtime_error(
                std::string("ICU collator unavailable: ") + u_errorName(status));
        // Secondary strength: base letters and accents count, case does not.
        ucol_setStrength(handle.get(), UCOL_SECONDARY);
        ucol_setAttribute(handle.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        if (U_FAILURE(status))
            throw std::runtime_error(
                std::string("ICU collator unavailable: ") + u_errorName(status));
    }
    return handle.get();
}

} // namespace

int localizedStandardCompare(QStringView a, QStringView b)
{
    switch (ucol_strcoll(collator(), reinterpret_cast<const UChar *>(a.utf16()), int32_t(a.size()),
        reinterpret_cast<const UChar *>(b.utf16()), int32_t(b.size()))) {
    case UCOL_LESS:
        return -1;
    case UCOL_GREATER:
        return 1;
    default:
        return 0;
    }
}

} // namespace vantrel
