#pragma once

#include "platform/TextRange.h"
#include "searchmodel/TextMatchMode.h"
#include "searchmodel/TextSearchSource.h"

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <utility>

namespace vantrel {

// The identity of a hit: the source key, ":path:" or ":text:", then the
// range's location and length in decimal ("file:/a:b/c.txt:text:12:3"). Two
// hits of one source are the same hit exactly when their ranges and their
// `isPath` agree.
QString textSearchHitID(const QString &sourceKey, bool isPath, const TextRange &range);

// The text shown for a hit: a part of a text that the hits of one source may
// share, so that many hits in one text copy the lines around them once. The
// shared text is UTF-16, or Latin-1 bytes (one per character) where every
// character fits, which halves it and copies it without widening. Compares
// by the part's characters.
class TextSearchSnippet
{
public:
    TextSearchSnippet() = default;
    // The whole of `text`.
    TextSearchSnippet(QString text)
        : m_shared(new Shared {{}, std::move(text), {}, false})
        , m_length(qint32(m_shared->text.size()))
    { }

    // `part` of this snippet, sharing its text (texts of up to 2^31 - 1
    // units: searched texts are far shorter).
    TextSearchSnippet sharedPart(TextRange part) const
    {
        TextSearchSnippet snippet = *this;
        snippet.m_location = m_location + qint32(part.location);
        snippet.m_length = qint32(part.length);
        return snippet;
    }

    QString toString() const
    {
        if (!m_shared)
            return {};
        if (m_shared->isLatin1)
            return QLatin1StringView(m_shared->latin1).sliced(m_location, m_length).toString();
        return QStringView(m_shared->text).sliced(m_location, m_length).toString();
    }
    qsizetype size() const { return m_length; }

    friend bool operator==(const TextSearchSnippet &a, const TextSearchSnippet &b)
    {
        const bool latin1A = a.isLatin1();
        const bool latin1B = b.isLatin1();
        if (latin1A && latin1B)
            return a.latin1View() == b.latin1View();
        if (latin1A)
            return a.latin1View() == b.utf16View();
        if (latin1B)
            return a.utf16View() == b.latin1View();
        return a.utf16View() == b.utf16View();
    }

private:
    friend class TextSearchSnippetBlocks;

    bool isLatin1() const { return m_shared && m_shared->isLatin1; }
    QStringView utf16View() const
    {
        return m_shared ? QStringView(m_shared->text).sliced(m_location, m_length) : QStringView();
    }
    QLatin1StringView latin1View() const
    {
        return QLatin1StringView(m_shared->latin1).sliced(m_location, m_length);
    }

    // One pointer rather than a string's three words: a hit is copied and
    // moved as a whole, and a search may hold a million.
    struct Shared : QSharedData
    {
        QString text;
        QByteArray latin1;
        bool isLatin1 = false;
    };
    QExplicitlySharedDataPointer<const Shared> m_shared;
    qint32 m_location = 0;
    qint32 m_length = 0;
};

// Snippet texts written one after the other into shared blocks, Latin-1
// bytes or UTF-16 units, so that the many texts of one search make one
// allocation a block rather than one each. Blocks double in size up to
// 8 MiB, so that a search with few hits keeps little. A block never grows or
// moves once made: a snippet reads only the units written before it was
// handed out, while later texts fill the rest.
class TextSearchSnippetBlocks
{
public:
    // A snippet of `length` characters, which the caller writes at `out`
    // before the snippet (or a part of it) goes anywhere else.
    TextSearchSnippet allocate(qsizetype length, char *&out);
    TextSearchSnippet allocateUtf16(qsizetype length, char16_t *&out);

private:
    // The block that texts of one kind are being written into.
    struct Current
    {
        QExplicitlySharedDataPointer<const TextSearchSnippet::Shared> block;
        void *start = nullptr;
        qsizetype size = 0;
        qsizetype used = 0;
    };
    template <typename Unit>
    TextSearchSnippet carve(Current &current, qsizetype length, Unit *&out);

    Current m_latin1;
    Current m_utf16;
};

// The source a hit carries, which the hits of one text share: copying a hit
// copies a pointer, not the source's record and path. Read it through `->`,
// `*` or as a `const TextSearchSource &`; `edit()` gives this hit a copy
// of its own to change. Compares by the source's fields.
class TextSearchHitSource
{
public:
    using Source = TextSearchSource;

    // A default source.
    TextSearchHitSource() = default;
    TextSearchHitSource(Source source)
        : m_source(new Shared {{}, std::move(source)})
    { }

    const Source &operator*() const { return m_source ? m_source->source : empty(); }
    const Source *operator->() const { return &**this; }
    operator const Source &() const { return **this; }

    // The source, this hit's alone from here on.
    Source &edit()
    {
        if (!m_source)
            m_source = new Shared {{}, Source {}};
        m_source.detach();
        return m_source->source;
    }

    // Whether both hits hold the very same source object.
    bool sharedWith(const TextSearchHitSource &other) const { return m_source == other.m_source; }

    friend bool operator==(const TextSearchHitSource &a, const TextSearchHitSource &b)
    {
        return a.m_source == b.m_source || *a == *b;
    }
    friend bool operator==(const TextSearchHitSource &a, const Source &b) { return *a == b; }

private:
    static const Source &empty()
    {
        static const Source source;
        return source;
    }

    struct Shared : QSharedData
    {
        Source source;
    };
    QExplicitlySharedDataPointer<Shared> m_source;
};

// One match.
struct TextSearchHit
{
    TextSearchHitSource source;
    // The match, in the source's text, or in its display title when `isPath`.
    TextRange range;
    qint64 line = 0;
    qint64 column = 0;
    // The text shown for the match, and the match within it.
    TextSearchSnippet snippet;
    TextRange snippetRange;
    // The mode whose comparison found the match (`literal` for a plain match
    // found in normalized or typo mode).
    TextMatchMode quality = TextMatchMode::literal;
    bool isPath = false;

    // The search window's selection is a hit id.
    QString id() const { return textSearchHitID(source->key(), isPath, range); }

    friend bool operator==(const TextSearchHit &, const TextSearchHit &) = default;
};

} // namespace vantrel

// A hit holds nothing that points into itself, so a growing list of many hits
// moves them with one reallocation rather than one by one.
Q_DECLARE_TYPEINFO(vantrel::TextSearchHit, Q_RELOCATABLE_TYPE);
