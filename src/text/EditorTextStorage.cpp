#include "text/EditorTextStorage.h"

#include "platform/NotificationCenter.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstring>

namespace vantrel {

const EditorFont &defaultEditorFont()
{
    static const EditorFont font {QString(), 14, 400};
    return font;
}

QString TextRangeError::userMessage() const
{
    return QStringLiteral("The range %1+%2 lies outside the text of %3 characters; nothing was "
                          "changed.")
        .arg(m_range.location)
        .arg(m_range.length)
        .arg(m_textLength);
}

EditorTextStorage::EditorTextStorage(NotificationCenter &notifications, QObject *parent)
    : QObject(parent)
    , m_notifications(notifications)
    , m_editorFont(defaultEditorFont())
    , m_editorFontValue(QVariant::fromValue(m_editorFont))
{ }

EditorTextStorage::~EditorTextStorage() = default;

void EditorTextStorage::checkRange(TextRange range) const
{
    if (!range.isWithin(length()))
        throw TextRangeError(range, length());
}

const QString &EditorTextStorage::string() const
{
    closeGap();
    return m_text;
}

QString EditorTextStorage::mid(qsizetype location, qsizetype count) const
{
    const qsizetype from = qBound<qsizetype>(0, location, length());
    const qsizetype to = qBound<qsizetype>(from, location + qMax<qsizetype>(count, 0), length());
    QString out;
    out.reserve(to - from);
    appendUnits(out, TextRange {from, to - from});
    return out;
}

void EditorTextStorage::appendUnits(QString &out, TextRange range) const
{
    Q_ASSERT(range.isWithin(length()));
    const QStringView buffer(m_text);
    if (range.end() <= m_gapStart || range.location >= m_gapStart) {
        const qsizetype at = range.location >= m_gapStart && m_gapLength > 0
            ? range.location + m_gapLength
            : range.location;
        out.append(buffer.mid(at, range.length));
        return;
    }
    out.append(buffer.mid(range.location, m_gapStart - range.location));
    out.append(buffer.mid(m_gapStart + m_gapLength, range.end() - m_gapStart));
}

QStringView EditorTextStorage::units(TextRange range) const
{
    Q_ASSERT(range.isWithin(length()));
    if (m_gapLength > 0 && range.location < m_gapStart && m_gapStart < range.end()) {
        // The nearer edge of the range takes the gap: the fewer units move.
        moveGap(
            m_gapStart - range.location < range.end() - m_gapStart ? range.location : range.end());
    }
    const qsizetype at = m_gapLength > 0 && range.location >= m_gapStart
        ? range.location + m_gapLength
        : range.location;
    return QStringView(m_text).mid(at, range.length);
}

// Moves the gap to start at `to` (an offset in the text), moving the units
// between its old and new place across it.
void EditorTextStorage::moveGap(qsizetype to) const
{
    if (m_gapLength == 0) {
        m_gapStart = to;
        return;
    }
    if (to == m_gapStart)
        return;
    char16_t *data = reinterpret_cast<char16_t *>(m_text.data());
    m_movedUnits += qAbs(to - m_gapStart);
    if (to < m_gapStart)
        std::memmove(data + to + m_gapLength, data + to, sizeof(char16_t) * (m_gapStart - to));
    else
        std::memmove(data + m_gapStart, data + m_gapStart + m_gapLength,
            sizeof(char16_t) * (to - m_gapStart));
    m_gapStart = to;
}

// Moves the gap to the end of the buffer and drops it there: the buffer is
// the text again, the gap's memory its room to grow.
void EditorTextStorage::closeGap() const
{
    if (m_gapLength == 0)
        return;
    moveGap(m_text.size() - m_gapLength);
    m_text.truncate(m_gapStart);
    m_gapStart = 0;
    m_gapLength = 0;
}

// Replaces `range` by `replacement` at the gap, which is first moved to the
// range: typing in one place moves nothing but what is typed.
void EditorTextStorage::replaceAtGap(TextRange range, const QString &replacement)
{
    if (m_gapLength == 0) {
        // A buffer that another string still shares is copied once here.
        m_text.detach();
    }
    moveGap(range.location);
    m_gapLength += range.length; // the replaced units join the gap
    const qsizetype needed = replacement.size();
    if (m_gapLength < needed) {
        // Room for what follows too, bounded so that a large text does not
        // grow by much more than it holds.
        const qsizetype oldSize = m_text.size();
        const qsizetype lacking = needed - m_gapLength;
        qsizetype room
            = lacking + qMax<qsizetype>(4096, qMin<qsizetype>(length() / 32, qsizetype(1) << 20));
        // Room reserved beforehand is used before the buffer is moved.
        if (m_text.capacity() - oldSize >= lacking)
            room = qMin(room, m_text.capacity() - oldSize);
        const qsizetype afterGap = oldSize - m_gapStart - m_gapLength;
        m_text.resize(oldSize + room);
        m_movedUnits += afterGap;
        char16_t *data = reinterpret_cast<char16_t *>(m_text.data());
        std::memmove(data + m_gapStart + m_gapLength + room, data + m_gapStart + m_gapLength,
            sizeof(char16_t) * afterGap);
        m_gapLength += room;
    }
    char16_t *data = reinterpret_cast<char16_t *>(m_text.data());
    std::copy(replacement.utf16(), replacement.utf16() + needed, data + m_gapStart);
    m_gapStart += needed;
    m_gapLength -= needed;
    if (m_gapLength == 0)
        m_gapStart = 0;
}

QVariantMap EditorTextStorage::attributes(qsizetype location, TextRange *effectiveRange) const
{
    if (location < 0 || location >= length())
        throw TextRangeError(TextRange {location, 1}, length());
    qsizetype start = 0;
    for (const Run &run : m_runs) {
        if (location < start + run.length) {
            if (effectiveRange)
                *effectiveRange = TextRange {start, run.length};
            return run.attributes;
        }
        start += run.length;
    }
    Q_UNREACHABLE();
    return {};
}

void EditorTextStorage::adoptText(QString text)
{
    m_adopting = true;
    const auto finish = qScopeGuard([this] { m_adopting = false; });
    replaceCharacters(TextRange {0, length()}, text);
}

void EditorTextStorage::reserveEditingRoom(QString &text)
{
    const qsizetype room = std::max<qsizetype>(4096, text.size() / 16);
    if (text.capacity() - text.size() < room)
        text.reserve(text.size() + room);
}

void EditorTextStorage::replaceCharacters(TextRange range, const QString &replacement)
{
    Q_ASSERT_X(!m_replacing, "EditorTextStorage", "a replacement inside a replacement");
    checkRange(range);
    const QString oldText = mid(range.location, range.length);

    m_notifications.post(willChangeTextNotification(), this,
        {{QStringLiteral("range"), QVariant::fromValue(range)},
            {QStringLiteral("length"), QVariant::fromValue(qlonglong(replacement.size()))}});
    if (m_willReplace)
        m_willReplace(range, oldText, replacement);
    // Observers and hooks only look; should one have edited anyway, the range
    // is checked again before anything changes.
    checkRange(range);

    m_replacing = true;
    beginEditing();
    const auto finish = qScopeGuard([this] {
        m_replacing = false;
        endEditing();
    });

    QVariantMap inherited;
    if (!replacement.isEmpty() && length() > 0) {
        const qsizetype source = range.length > 0 ? range.location
            : range.location > 0                  ? range.location - 1
                                                  : 0;
        inherited = attributes(source);
    }
    if (m_adopting) {
        m_text = replacement;
        m_gapStart = 0;
        m_gapLength = 0;
    } else {
        replaceAtGap(range, replacement);
    }
    replaceRuns(range, replacement.size(), inherited);
    if (!replacement.isEmpty()) {
        const TextRange inserted {range.location, replacement.size()};
        putAttribute(EditorTextAttribute::font, m_editorFontValue, inserted);
        if (m_defaultParagraphStyle)
            putAttribute(EditorTextAttribute::paragraphStyle, m_paragraphStyleValue, inserted);
    }
    // The text has changed: the edit is reported even if the owner's hook fails,
    // so the view never lays out a text it was not told about.
    const auto report
        = qScopeGuard([&] { edited(editedCharacters, range, replacement.size() - range.length); });
    if (m_didReplace)
        m_didReplace(range, replacement.size());
}

void EditorTextStorage::replaceCharactersInRanges(const QList<Replacement> &replacements)
{
    Q_ASSERT_X(!m_replacing, "EditorTextStorage", "a replacement inside a replacement");
    if (replacements.isEmpty())
        return;
    qsizetype previousEnd = 0;
    qsizetype growth = 0;
    for (const Replacement &replacement : replacements) {
        checkRange(replacement.range);
        if (replacement.range.location < previousEnd)
            throw TextRangeError(replacement.range, length());
        previousEnd = replacement.range.end();
        growth += replacement.text.size() - replacement.range.length;
    }

    m_replacing = true;
    beginEditing();
    const auto finish = qScopeGuard([this] {
        m_replacing = false;
        endEditing();
    });
    // From the last to the first: the ranges before each stay where they are.
    for (auto it = replacements.crbegin(); it != replacements.crend(); ++it) {
        const TextRange range = it->range;
        m_notifications.post(willChangeTextNotification(), this,
            {{QStringLiteral("range"), QVariant::fromValue(range)},
                {QStringLiteral("length"), QVariant::fromValue(qlonglong(it->text.size()))}});
        if (m_willReplace)
            m_willReplace(range, mid(range.location, range.length), it->text);
    }
    // Observers only look; should one have edited anyway, nothing goes on.
    for (const Replacement &replacement : replacements)
        checkRange(replacement.range);

    for (auto it = replacements.crbegin(); it != replacements.crend(); ++it) {
        QVariantMap inherited;
        if (!it->text.isEmpty() && length() > 0) {
            const qsizetype source = it->range.length > 0 ? it->range.location
                : it->range.location > 0                  ? it->range.location - 1
                                                          : 0;
            inherited = attributes(source);
        }
        replaceRuns(it->range, it->text.size(), inherited);
        if (!it->text.isEmpty()) {
            const TextRange inserted {it->range.location, it->text.size()};
            putAttribute(EditorTextAttribute::font, m_editorFontValue, inserted);
            if (m_defaultParagraphStyle)
                putAttribute(EditorTextAttribute::paragraphStyle, m_paragraphStyleValue, inserted);
        }
    }

    // The batch moves the whole text once in any case: it works on the text
    // without a gap.
    closeGap();
    rewriteRanges(replacements, growth);

    const TextRange covered {replacements.first().range.location,
        replacements.last().range.end() - replacements.first().range.location};
    const auto report = qScopeGuard([&] { edited(editedCharacters, covered, growth); });
    if (m_didReplace)
        m_didReplace(covered, covered.length + growth);
}

// Moves each stretch of unchanged text once, to its place after the
// replacements before it, inside the text's own buffer: a fresh buffer as
// large as the text would cost a page fault every few kilobytes. Growing
// replacements are written from the last to the first, shrinking ones from
// the first to the last, so nothing is overwritten before it has moved; a
// batch of both kinds rewrites the text from its first replacement on.
void EditorTextStorage::rewriteRanges(const QList<Replacement> &replacements, qsizetype growth)
{
    const bool grows = std::all_of(replacements.cbegin(), replacements.cend(),
        [](const Replacement &r) { return r.text.size() >= r.range.length; });
    const bool shrinks = std::all_of(replacements.cbegin(), replacements.cend(),
        [](const Replacement &r) { return r.text.size() <= r.range.length; });
    const qsizetype oldSize = m_text.size();
    if (grows) {
        m_text.resize(oldSize + growth);
        char16_t *data = reinterpret_cast<char16_t *>(m_text.data());
        qsizetype shift = growth; // of the text after the replacement at hand
        qsizetype stretchEnd = oldSize;
        for (auto it = replacements.crbegin(); it != replacements.crend(); ++it) {
            const qsizetype end = it->range.end();
            std::memmove(data + end + shift, data + end, sizeof(char16_t) * (stretchEnd - end));
            shift -= it->text.size() - it->range.length;
            std::copy(it->text.utf16(), it->text.utf16() + it->text.size(),
                data + it->range.location + shift);
            stretchEnd = it->range.location;
        }
        return;
    }
    if (shrinks) {
        char16_t *data = reinterpret_cast<char16_t *>(m_text.data());
        qsizetype shift = 0; // of the text before the replacement at hand
        for (qsizetype k = 0; k < replacements.size(); ++k) {
            const Replacement &replacement = replacements.at(k);
            std::copy(replacement.text.utf16(), replacement.text.utf16() + replacement.text.size(),
                data + replacement.range.location + shift);
            shift += replacement.text.size() - replacement.range.length;
            const qsizetype end = replacement.range.end();
            const qsizetype stretchEnd
                = k + 1 < replacements.size() ? replacements.at(k + 1).range.location : oldSize;
            std::memmove(data + end + shift, data + end, sizeof(char16_t) * (stretchEnd - end));
        }
        m_text.truncate(oldSize + growth);
        return;
    }
    const qsizetype from = replacements.first().range.location;
    const QString tail = m_text.mid(from);
    m_text.truncate(from);
    m_text.reserve(oldSize + growth);
    qsizetype copied = from;
    for (const Replacement &replacement : replacements) {
        m_text.append(QStringView(tail).mid(copied - from, replacement.range.location - copied));
        m_text.append(replacement.text);
        copied = replacement.range.end();
    }
    m_text.append(QStringView(tail).mid(copied - from));
}

void EditorTextStorage::setAttributes(const QVariantMap &attributes, TextRange range)
{
    checkRange(range);
    beginEditing();
    const auto finish = qScopeGuard([this] { endEditing(); });
    writeAttributes(attributes, range);
    edited(editedAttributes, range, 0);
}

void EditorTextStorage::addAttribute(const QString &name, const QVariant &value, TextRange range)
{
    checkRange(range);
    struct Change
    {
        TextRange range;
        QVariantMap attributes;
    };
    QList<Change> changes;
    qsizetype start = 0;
    for (const Run &run : m_runs) {
        const qsizetype end = start + run.length;
        const qsizetype from = qMax(start, range.location);
        const qsizetype to = qMin(end, range.end());
        if (from < to) {
            const auto existing = run.attributes.constFind(name);
            if (existing == run.attributes.cend() || *existing != value) {
                QVariantMap attributes = run.attributes;
                attributes.insert(name, value);
                changes.append({TextRange {from, to - from}, std::move(attributes)});
            }
        }
        if (end >= range.end())
            break;
        start = end;
    }
    if (changes.isEmpty())
        return;
    beginEditing();
    const auto finish = qScopeGuard([this] { endEditing(); });
    for (const Change &change : changes)
        setAttributes(change.attributes, change.range);
}

void EditorTextStorage::beginEditing()
{
    ++m_editingDepth;
}

void EditorTextStorage::endEditing()
{
    Q_ASSERT(m_editingDepth > 0);
    if (m_editingDepth == 0)
        return;
    if (--m_editingDepth > 0 || !m_pendingActions)
        return;
    const EditActions actions = m_pendingActions;
    const TextRange editedRange = m_editedRange;
    const qsizetype changeInLength = m_changeInLength;
    m_pendingActions = {};
    m_editedRange = {};
    m_changeInLength = 0;
    emit textEdited(actions, editedRange, changeInLength);
}

void EditorTextStorage::edited(EditActions actions, TextRange range, qsizetype changeInLength)
{
    const qsizetype newEnd = range.end() + changeInLength;
    if (!m_pendingActions) {
        m_editedRange = TextRange {range.location, range.length + changeInLength};
        m_changeInLength = changeInLength;
    } else {
        // Carry the range edited so far into the text after this edit, then
        // take the union with this edit.
        const qsizetype oldEnd = range.end();
        const auto carry = [&](qsizetype offset, qsizetype inside) {
            if (offset <= range.location)
                return offset;
            if (offset >= oldEnd)
                return offset + changeInLength;
            return inside;
        };
        const qsizetype start = carry(m_editedRange.location, range.location);
        const qsizetype end = carry(m_editedRange.end(), newEnd);
        const qsizetype unionStart = qMin(start, range.location);
        const qsizetype unionEnd = qMax(end, newEnd);
        m_editedRange = TextRange {unionStart, unionEnd - unionStart};
        m_changeInLength += changeInLength;
    }
    m_pendingActions |= actions;
    if (m_editingDepth == 0) {
        ++m_editingDepth;
        endEditing();
    }
}

// The index of the run that starts at `offset`, splitting the run that holds
// it when needed; the run count when `offset` is the text's end.
std::size_t EditorTextStorage::splitRunsAt(qsizetype offset)
{
    qsizetype start = 0;
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        if (start == offset)
            return i;
        const qsizetype end = start + m_runs[i].length;
        if (offset < end) {
            Run tail {end - offset, m_runs[i].attributes};
            m_runs[i].length = offset - start;
            m_runs.insert(m_runs.begin() + std::ptrdiff_t(i) + 1, std::move(tail));
            return i + 1;
        }
        start = end;
    }
    return m_runs.size();
}

// Joins equal neighbours among the runs from - 1 ... to.
void EditorTextStorage::mergeRuns(std::size_t from, std::size_t to)
{
    std::size_t k = from > 0 ? from - 1 : 0;
    std::size_t last = qMin(to, m_runs.size() - (m_runs.empty() ? 0 : 1));
    while (k < last && k + 1 < m_runs.size()) {
        if (m_runs[k].attributes == m_runs[k + 1].attributes) {
            m_runs[k].length += m_runs[k + 1].length;
            m_runs.erase(m_runs.begin() + std::ptrdiff_t(k) + 1);
            --last;
        } else {
            ++k;
        }
    }
}

void EditorTextStorage::replaceRuns(
    TextRange range, qsizetype newLength, const QVariantMap &inherited)
{
    const std::size_t first = splitRunsAt(range.location);
    if (range.length > 0) {
        const std::size_t end = splitRunsAt(range.end());
        m_runs.erase(m_runs.begin() + std::ptrdiff_t(first), m_runs.begin() + std::ptrdiff_t(end));
    }
    if (newLength > 0) {
        m_runs.insert(m_runs.begin() + std::ptrdiff_t(first), Run {newLength, inherited});
        mergeRuns(first, first + 1);
    } else {
        mergeRuns(first, first);
    }
}

void EditorTextStorage::putAttribute(const QString &name, const QVariant &value, TextRange range)
{
    // Typing mostly inherits the very attribute it is given: no split then.
    qsizetype start = 0;
    bool present = true;
    for (const Run &run : m_runs) {
        const qsizetype end = start + run.length;
        if (end > range.location && start < range.end()) {
            const auto existing = run.attributes.constFind(name);
            if (existing == run.attributes.cend() || *existing != value) {
                present = false;
                break;
            }
        }
        if (end >= range.end())
            break;
        start = end;
    }
    if (present)
        return;
    const std::size_t first = splitRunsAt(range.location);
    const std::size_t end = splitRunsAt(range.end());
    for (std::size_t i = first; i < end; ++i)
        m_runs[i].attributes.insert(name, value);
    mergeRuns(first, end);
}

void EditorTextStorage::writeAttributes(const QVariantMap &attributes, TextRange range)
{
    if (range.isEmpty())
        return;
    const std::size_t first = splitRunsAt(range.location);
    const std::size_t end = splitRunsAt(range.end());
    for (std::size_t i = first; i < end; ++i)
        m_runs[i].attributes = attributes;
    mergeRuns(first, end);
}

} // namespace vantrel
