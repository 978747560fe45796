#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace vantrel {

// One ready-made document of a starter: the title the starter lists and the
// text the new document starts with.
struct StarterTemplate
{
    QString title;
    QString text;

    friend bool operator==(const StarterTemplate &, const StarterTemplate &) = default;
};

// A kind of work a new session is started for. Its raw value is its display
// title; the cases are listed in this order everywhere.
class SessionStarter
{
public:
    enum Case { blank, meeting, investigation, writing };

    constexpr SessionStarter(Case value)
        : m_case(value)
    { }

    static QList<SessionStarter> allCases();
    // Exactly the four raw values; nothing for any other text.
    static std::optional<SessionStarter> fromRawValue(QStringView rawValue);

    Case value() const { return m_case; }
    QString rawValue() const;
    // The starter's documents in tab order; `blank` has one empty document.
    QList<StarterTemplate> templates() const;

    friend bool operator==(SessionStarter, SessionStarter) = default;
    friend size_t qHash(SessionStarter starter, size_t seed = 0)
    {
        return ::qHash(int(starter.m_case), seed);
    }

private:
    Case m_case;
};

} // namespace vantrel
