#include "search/model/TextSearchHit.h"

#include "platform/AllocatorTuning.h"

#include <algorithm>

namespace vantrel {

namespace {

constexpr qsizetype firstSnippetBlock = 65536;
constexpr qsizetype largestSnippetBlock = 1024 * 1024;

} // namespace

QString textSearchHitID(const QString &sourceKey, bool isPath, const TextRange &range)
{
    return sourceKey + (isPath ? QStringLiteral(":path:") : QStringLiteral(":text:"))
        + QString::number(range.location) + QLatin1Char(':') + QString::number(range.length);
}

TextSearchSnippet TextSearchSnippetBlocks::allocate(qsizetype length, char *&out)
{
    const auto newBlock = [](qsizetype size, char *&start) {
        QByteArray bytes(size, Qt::Uninitialized);
        start = bytes.data();
        // The block is about to be filled: its pages come in one call.
        prefaultWritable(start, size_t(size));
        return new TextSearchSnippet::Shared {{}, {}, std::move(bytes), true};
    };
    TextSearchSnippet snippet;
    if (!m_block || length > m_size - m_used) {
        const qsizetype next
            = m_block ? std::min(m_size * 2, largestSnippetBlock) : firstSnippetBlock;
        // A text longer than an eighth of the next block gets a block of its
        // own, so that at most that much of a block is left unused.
        if (length > next / 8) {
            snippet.m_shared = newBlock(length, out);
            snippet.m_length = qint32(length);
            return snippet;
        }
        m_block = newBlock(next, m_start);
        m_size = next;
        m_used = 0;
    }
    snippet.m_shared = m_block;
    out = m_start + m_used;
    snippet.m_location = qint32(m_used);
    snippet.m_length = qint32(length);
    m_used += length;
    return snippet;
}

} // namespace vantrel
