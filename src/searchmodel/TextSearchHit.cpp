#include "searchmodel/TextSearchHit.h"

#include "platform/AllocatorTuning.h"

#include <algorithm>

namespace vantrel {

namespace {

constexpr qsizetype firstSnippetBlock = 65536;
// The largest blocks come only to searches with many hits, and are large
// enough for huge pages.
constexpr qsizetype largestSnippetBlock = 8 * 1024 * 1024;

} // namespace

QString textSearchHitID(const QString &sourceKey, bool isPath, const TextRange &range)
{
    return sourceKey + (isPath ? QStringLiteral(":path:") : QStringLiteral(":text:"))
        + QString::number(range.location) + QLatin1Char(':') + QString::number(range.length);
}

template <typename Unit>
TextSearchSnippet TextSearchSnippetBlocks::carve(Current &current, qsizetype length, Unit *&out)
{
    constexpr bool latin1 = sizeof(Unit) == 1;
    const auto newBlock = [](qsizetype size, void *&start) {
        auto *shared = new TextSearchSnippet::Shared;
        shared->isLatin1 = latin1;
        if constexpr (latin1) {
            shared->latin1 = QByteArray(size, Qt::Uninitialized);
            start = shared->latin1.data();
        } else {
            shared->text = QString(size, Qt::Uninitialized);
            start = shared->text.data();
        }
        // The block is about to be filled: its pages come in one call.
        adviseHugePagesForBlock(start);
        prefaultWritable(start, size_t(size) * sizeof(Unit));
        return shared;
    };
    TextSearchSnippet snippet;
    if (!current.block || length > current.size - current.used) {
        const qsizetype next = current.block
            ? std::min(current.size * 2, largestSnippetBlock / qsizetype(sizeof(Unit)))
            : firstSnippetBlock / qsizetype(sizeof(Unit));
        // A text longer than an eighth of the next block gets a block of its
        // own, so that at most that much of a block is left unused.
        if (length > next / 8) {
            void *start = nullptr;
            snippet.m_shared = newBlock(length, start);
            out = static_cast<Unit *>(start);
            snippet.m_length = qint32(length);
            return snippet;
        }
        current.block = newBlock(next, current.start);
        current.size = next;
        current.used = 0;
    }
    snippet.m_shared = current.block;
    out = static_cast<Unit *>(current.start) + current.used;
    snippet.m_location = qint32(current.used);
    snippet.m_length = qint32(length);
    current.used += length;
    return snippet;
}

TextSearchSnippet TextSearchSnippetBlocks::allocate(qsizetype length, char *&out)
{
    return carve(m_latin1, length, out);
}

TextSearchSnippet TextSearchSnippetBlocks::allocateUtf16(qsizetype length, char16_t *&out)
{
    return carve(m_utf16, length, out);
}

} // namespace vantrel
