#include "sidebar/model/LibraryTitleFilter.h"

#include "platform/TextFolding.h"

namespace vantrel {

QString libraryTitleKey(QStringView text)
{
    return foldText(normalizedNFC(text), TextFoldOption::caseInsensitive);
}

LibraryTitleFilter::LibraryTitleFilter(QStringView filter)
    : m_key(libraryTitleKey(filter))
{ }

bool LibraryTitleFilter::matchesKey(QStringView titleKey) const
{
    return m_key.isEmpty() || titleKey.contains(m_key);
}

} // namespace vantrel
