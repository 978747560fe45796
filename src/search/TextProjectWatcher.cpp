/*
 * Wraps a FolderWatcher so that it lives exactly as long as the object handed to the caller.
 */
#include "search/TextProjectWatcher.h"

#include "platform/FolderWatcher.h"

namespace vantrel {

std::unique_ptr<TextProjectWatcher> TextProjectWatcher::create(
    const QString &path, std::function<void()> changed)
{
    std::unique_ptr<FolderWatcher> stream
        = FolderWatcher::create(path, latency, std::move(changed));
    if (!stream)
        return nullptr;
    // std::make_unique could not reach the private constructor.
    return std::unique_ptr<TextProjectWatcher>(new TextProjectWatcher(std::move(stream)));
}

TextProjectWatcher::TextProjectWatcher(std::unique_ptr<FolderWatcher> stream)
    : m_stream(std::move(stream))
{ }

// Defaulted here because deleting the stream needs FolderWatcher complete, and the header only
// declares it.
TextProjectWatcher::~TextProjectWatcher() = default;

} // namespace vantrel
