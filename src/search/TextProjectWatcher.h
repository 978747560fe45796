#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace vantrel {

class FolderWatcher;

// Keeps a project folder's search results live: calls `changed` on the main
// thread whenever files anywhere under the folder change, the first change of
// a burst at once and the rest gathered into calls 150 ms apart. Owned by the
// search controller, created and released on the main thread; it watches from
// creation until it is destroyed, after which `changed` is never called again.
class TextProjectWatcher
{
public:
    static constexpr std::chrono::milliseconds latency {150};

    // None when the folder cannot be watched (missing, not a folder, or the
    // system has no room for its watches); the search then works without
    // live updates.
    static std::unique_ptr<TextProjectWatcher> create(
        const QString &path, std::function<void()> changed);
    ~TextProjectWatcher();
    TextProjectWatcher(const TextProjectWatcher &) = delete;
    TextProjectWatcher &operator=(const TextProjectWatcher &) = delete;

private:
    explicit TextProjectWatcher(std::unique_ptr<FolderWatcher> stream);

    std::unique_ptr<FolderWatcher> m_stream;
};

} // namespace vantrel
