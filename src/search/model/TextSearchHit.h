#pragma once

#include "platform/TextRange.h"
#include "search/model/TextMatchMode.h"
#include "search/model/TextSearchSource.h"

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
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
// share, so that many hits in one text copy the lines around them once.
// Compares by the part's characters.
class TextSearchSnippet
{
public:
    TextSearchSnippet() = default;
    // The whole of `text`.
    TextSearchSnippet(QString text)
        : TextSearchSnippet(std::move(text), {})
    {
        m_length = qint32(m_shared->text.size());
    }
    // `part` of `shared`, which it must lie in (texts of up to 2^31 - 1
    // units: searched texts are far shorter).
    TextSearchSnippet(QString shared, TextRange part)
        : m_shared(new Shared {{}, std::move(shared)})
        , m_location(qint32(part.location))
        , m_length(qint32(part.length))
    { }

    QStringView view() const
    {
        return m_shared ? QStringView(m_shared->text).sliced(m_location, m_length) : QStringView();
    }
    QString toString() const { return view().toString(); }
    qsizetype size() const { return m_length; }

    friend bool operator==(const TextSearchSnippet &a, const TextSearchSnippet &b)
    {
        return a.view() == b.view();
    }

private:
    // One pointer rather than a string's three words: a hit is copied and
    // moved as a whole, and a search may hold a million.
    struct Shared : QSharedData
    {
        QString text;
    };
    QExplicitlySharedDataPointer<const Shared> m_shared;
    qint32 m_location = 0;
    qint32 m_length = 0;
};

// The source a hit carries, which the hits of one text share: copying a hit
// copies a pointer, not the source's record and path. Read it through `->`,
// `*` or as a `const BasicTextSearchSource &`; `edit()` gives this hit a copy
// of its own to change. Compares by the source's fields.
template <SearchDocumentRecord D> class TextSearchHitSource
{
public:
    using Source = BasicTextSearchSource<D>;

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
template <SearchDocumentRecord D> struct BasicTextSearchHit
{
    TextSearchHitSource<D> source;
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

    friend bool operator==(const BasicTextSearchHit &, const BasicTextSearchHit &) = default;
};

} // namespace vantrel

// A hit holds nothing that points into itself, so a growing list of many hits
// moves them with one reallocation rather than one by one.
template <vantrel::SearchDocumentRecord D>
Q_DECLARE_TYPEINFO_BODY(vantrel::BasicTextSearchHit<D>, Q_RELOCATABLE_TYPE);
