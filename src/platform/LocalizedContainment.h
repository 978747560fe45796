#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <memory>

namespace vantrel {

// Whether `text` contains `term` the way a person typing into a search field
// expects: letter case and diacritics are ignored ("resume" finds "Résumé"),
// following the collation rules of `locale`. An empty term is contained in
// every text. Opens its collator and search on each call; code that tests many
// texts keeps a LocalizedContainment instead.
bool localizedStandardContains(
    QStringView text, QStringView term, const QLocale &locale = QLocale());

// The terms of one search, each opened once as an ICU string search at primary
// strength over one shared collator, then tested against any number of texts.
// One thread at a time: each search keeps its position inside.
class LocalizedContainment
{
public:
    explicit LocalizedContainment(
        const QList<QStringView> &terms, const QLocale &locale = QLocale());
    ~LocalizedContainment();
    LocalizedContainment(const LocalizedContainment &) = delete;
    LocalizedContainment &operator=(const LocalizedContainment &) = delete;

    qsizetype termCount() const { return m_terms.size(); }
    // Whether `text` contains the term at `index`.
    bool contains(QStringView text, qsizetype index) const;
    // Whether `text` contains every term; true when there are none.
    bool containsAll(QStringView text) const;

private:
    struct Handles;

    QList<QString> m_terms;
    std::unique_ptr<Handles> m_handles;
};

} // namespace vantrel
