#pragma once

#include "search/replace/TextReplacementPreview.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vantrel {

class TextSearchController;

// The texts of the review sheet, decided from values only.
// "notes.md · 2 selected matches" ("1 selected match").
QString searchReviewDocumentLabel(const QString &name, qsizetype selected);
// "Review 3 matches" ("Review 1 match").
QString searchReviewDisclosureTitle(qsizetype edits);
// "2 replacements selected" ("1 replacement selected").
QString searchReviewTotal(qsizetype selected);
// The included edits of every change; 0 without a preview.
qsizetype searchReviewSelectedTotal(const std::optional<TextReplacementPreview> &preview);

// A replacement's old or new text as the sheet shows it: its first 1200
// user-perceived characters, never cutting one apart.
struct SearchReviewText
{
    static constexpr qsizetype characterLimit = 1200;
    QString shown;
    bool shortened = false;
};
SearchReviewText searchReviewText(const QString &text);

// The "Review Replacements" sheet of a search window: one section per changed
// document with a toggle over all its matches and a collapsible list of them
// (context, old and new text, a toggle each), the number of selected
// replacements, "Cancel" and "Apply Selected Changes". It holds no state of
// its own: it is shown while the controller holds a preview, every toggle
// changes that preview through the controller, and closing the sheet in any
// way drops it. Main thread.
class SearchReplacementReview : public QDialog
{
    Q_OBJECT

public:
    SearchReplacementReview(TextSearchController &model, QWidget *parent);

    // Follows the controller's preview: opens, redraws or closes the sheet.
    void update();

    QPushButton *applyButton() const { return m_apply; }
    QLabel *totalLabel() const { return m_total; }

protected:
    void done(int result) override;

private:
    struct Section
    {
        QString key;
        QStringList editIDs;
        QCheckBox *toggle = nullptr;
        QToolButton *disclosure = nullptr;
        QWidget *matches = nullptr;
        QList<QCheckBox *> editToggles; // empty until the matches are first shown
    };

    void rebuild(const TextReplacementPreview &preview);
    void refresh(const TextReplacementPreview &preview);
    void showMatches(qsizetype section);
    QWidget *matchRow(const TextReplacementChange &change, const TextReplacementEdit &edit,
        QCheckBox *&toggle, QWidget *parent);
    void setIncluded(bool included, const std::optional<QString> &editID, const QString &key);

    TextSearchController &m_model;
    QWidget *m_sections;
    QVBoxLayout *m_sectionStack;
    QLabel *m_total;
    QPushButton *m_apply;
    QList<Section> m_shown;
    bool m_updating = false;
};

} // namespace vantrel
