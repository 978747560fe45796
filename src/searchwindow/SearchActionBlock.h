#pragma once

#include "searchmodel/TextSearchReport.h"
#include "searchmodel/TextSearchRule.h"

#include <QWidget>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace vantrel {

class TextSearchController;

// Whether "Preview Replacements…" may be pressed: only over a finished,
// complete, current search (not limited, stopped, failed, running or stale)
// of editable text in an exact mode (Literal or Regex), and never over a
// checkpoint or the retained history, which are read-only. The replacement
// text plays no part.
bool searchCanPreviewReplacements(
    const TextSearchReport &report, bool running, bool stale, const TextSearchRule &rule);

// The block under the results of the search window: the action row (show or
// hide the replace bar, save the search as a View or update the loaded one,
// and the "More" menu with the search diagnostics), the replace bar while it
// is shown, and a divider. It keeps no state of its own: every control reads
// and writes the window's search controller.
class SearchActionBlock : public QWidget
{
    Q_OBJECT

public:
    explicit SearchActionBlock(TextSearchController &model, QWidget *parent = nullptr);

    // Brings every control in line with the controller.
    void update();

    // "Search Diagnostics": the report in the window's "Search" alert.
    void showDiagnostics();
    // "Copy Search Diagnostics": the report as the clipboard's only item.
    void copyDiagnostics();
    // "Preview Replacements…": builds the preview the review sheet shows.
    void previewReplacements();

    QPushButton *replaceToggle() const { return m_replaceToggle; }
    QPushButton *saveButton() const { return m_save; }
    QToolButton *moreButton() const { return m_more; }
    QMenu *moreMenu() const { return m_moreMenu; }
    QLineEdit *replacementField() const { return m_replacement; }
    QPushButton *previewButton() const { return m_preview; }

signals:
    // "Save as View…" or "Update View…" was pressed; the window prepares the
    // save draft and presents the save sheet. The button shows only while
    // something handles it.
    void saveViewRequested();

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    TextSearchController &m_model;
    QPushButton *m_replaceToggle;
    QPushButton *m_save;
    QToolButton *m_more;
    QMenu *m_moreMenu;
    QWidget *m_replaceBar;
    QLineEdit *m_replacement;
    QPushButton *m_preview;
};

} // namespace vantrel
