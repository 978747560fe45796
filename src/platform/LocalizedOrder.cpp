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

using CollatorHandle = std::unique_ptr<UCollator, CollatorCloser>;

// Opening a collator loads its tailoring; each thread keeps its own.
UCollator *openCollator(CollatorHandle &handle, UColAttributeValue strength)
{
    if (!handle) {
        UErrorCode status = U_ZERO_ERROR;
        const std::string locale = QLocale().name().toStdString();
        handle.reset(ucol_open(locale.c_str(), &status));
        if (U_FAILURE(status))
            throw std::runtime_error(
                std::string("ICU collator unavailable: ") + u_errorName(status));
        ucol_setStrength(handle.get(), strength);
        ucol_setAttribute(handle.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        if (U_FAILURE(status))
            throw std::runtime_error(
                std::string("ICU collator unavailable: ") + u_errorName(status));
    }
    return handle.get();
}

// Secondary strength: base letters and accents count, case does not.
UCollator *collator()
{
    thread_local CollatorHandle handle;
    return openCollator(handle, UCOL_SECONDARY);
}

// Tertiary strength: case and width decide only between names that are
// otherwise equal, which gives those a fixed order.
UCollator *tieBreakingCollator()
{
    thread_local CollatorHandle handle;
    return openCollator(handle, UCOL_TERTIARY);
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

QByteArray localizedStandardSortKey(QStringView name)
{
    UCollator *order = tieBreakingCollator();
    const auto *text = reinterpret_cast<const UChar *>(name.utf16());
    const auto length = int32_t(name.size());
    QByteArray key(qMax<qsizetype>(32, name.size() * 4), Qt::Uninitialized);
    int32_t needed = ucol_getSortKey(
        order, text, length, reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    if (needed > key.size()) {
        key.resize(needed);
        needed = ucol_getSortKey(
            order, text, length, reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    }
    // The key ends with a zero byte, which plays no part in comparing.
    key.resize(qMax(0, needed - 1));
    return key;
}

} // namespace vantrel
