#pragma once

#include "searchmodel/TextSearchScope.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vantrel {

class DocumentRegistry;
class TextSearchController;

// Below the query form: what the current rule resolves to now (title, detail
// or problem, coverage, how the scope behaves, "Keep This Target"), and the
// "Search Coverage & Filters" group with the matching mode, the field, the
// file-type and path filters and the hidden, ignored and large-file
// switches, with the one-line summary of the active filters under it.
class SearchCoverageSection : public QWidget
{
    Q_OBJECT

public:
    SearchCoverageSection(
        TextSearchController &model, DocumentRegistry &registry, QWidget *parent = nullptr);

    void update();

private:
    void keepTarget();

    TextSearchController &m_model;
    DocumentRegistry &m_registry;
    QLabel *m_behavior;
    QPushButton *m_keep;
    QLabel *m_title;
    QLabel *m_detail;
    QLabel *m_coverage;
    QToolButton *m_disclosure;
    QWidget *m_filters;
    QComboBox *m_mode;
    QComboBox *m_field;
    QLineEdit *m_fileTypes;
    QLineEdit *m_pathFilter;
    QCheckBox *m_hidden;
    QCheckBox *m_ignored;
    QCheckBox *m_largeFiles;
    QLabel *m_summary;
    QLabel *m_modeSentence;
    // The fixed scope the button keeps, captured when the lines were built.
    std::optional<TextSearchScope> m_keptScope;
    bool m_updating = false;
};

} // namespace vantrel
