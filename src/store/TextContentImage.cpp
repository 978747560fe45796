/*
 * Keeps a text's UTF-8 bytes and hashes current by redoing only the part from a given unit on. The
 * constructor sets up the empty text, and each replacement finds its byte offset in a table, cuts
 * the bytes there, appends the new ones, then extends the table and rehashes from the slice
 * holding the cut.
 */
#include "store/TextContentImage.h"

#include "records/RecoveryEncoding.h"
#include "store/RecoveryStore.h"

namespace vantrel {

TextContentImage::TextContentImage()
    : m_byteOffsets {0}
{
    m_sliceStates.push_back(std::make_unique<Sha256>());
    // Finalizes a copy, so the stored state can still take bytes.
    m_contentHash = hexString(Sha256(*m_sliceStates.front()).finalize());
}

bool TextContentImage::replaceSuffix(qsizetype from, const QString &suffix)
{
    const qsizetype step = from / unitStep;
    if (!m_usable || from % unitStep != 0 || from > m_units
        || step >= qsizetype(m_byteOffsets.size()) || m_byteOffsets[size_t(step)] < 0)
        return false;
    const qsizetype start = m_byteOffsets[size_t(step)];
    // Checked for unpaired surrogates before anything changes.
    const QByteArray encoded = RecoveryEncoding::encodeUtf8(suffix);

    // Stays false if anything below throws, so later calls refuse the half-changed image.
    m_usable = false;
    m_bytes.truncate(start);
    if (m_bytes.capacity() < start + encoded.size())
        m_bytes.reserve(start + encoded.size() + encoded.size() / 8 + 65536);
    m_bytes.append(encoded);
    m_units = from + suffix.size();

    // Keeps the entry for the start itself: from 8192 is step 2, so three entries stay.
    m_byteOffsets.resize(size_t(step) + 1);
    qsizetype offset = start;
    for (qsizetype i = 0; i < suffix.size(); ++i) {
        const char16_t unit = suffix.at(i).unicode();
        if (i > 0 && (from + i) % unitStep == 0)
            m_byteOffsets.push_back(suffix.at(i - 1).isHighSurrogate() ? -1 : offset);
        // A high surrogate counts its pair's four bytes and the low one adds none.
        if (unit < 0x80)
            offset += 1;
        else if (unit < 0x800)
            offset += 2;
        else if (QChar::isHighSurrogate(unit))
            offset += 4;
        else if (!QChar::isLowSurrogate(unit))
            offset += 3;
    }
    // The loop records boundaries only before a unit, so a text ending on one needs its entry
    // here.
    if (!suffix.isEmpty() && m_units % unitStep == 0)
        m_byteOffsets.push_back(suffix.back().isHighSurrogate() ? -1 : offset);
    Q_ASSERT(offset == m_bytes.size());

    // Slices wholly before the first changed byte keep their hashes, and the
    // content hash resumes from its state before the first changed slice.
    constexpr qsizetype sliceSize = RecoveryStore::contentChunkSize;
    // With 65536-byte slices, a start of 70000 gives 1: slice 0 keeps its hash.
    const qsizetype firstSlice = start / sliceSize;
    m_chunkHashes.resize(firstSlice);
    m_sliceStates.resize(size_t(firstSlice) + 1);
    Sha256 content(*m_sliceStates.back());
    for (qsizetype at = firstSlice * sliceSize; at < m_bytes.size(); at += sliceSize) {
        const QByteArrayView slice
            = QByteArrayView(m_bytes).sliced(at, std::min(sliceSize, m_bytes.size() - at));
        content.update(slice);
        m_sliceStates.push_back(std::make_unique<Sha256>(content));
        m_chunkHashes.append(sha256Hex(slice));
        // Doubled because each slice passes through two hashers.
        m_hashedBytes += 2 * slice.size();
    }
    m_contentHash = hexString(content.finalize());
    m_usable = true;
    return true;
}

} // namespace vantrel
