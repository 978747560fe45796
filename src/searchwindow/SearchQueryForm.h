#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vantrel {

class DocumentRegistry;
class TextSearchController;
enum class TextScopeKind;

// One entry of the Target picker.
struct SearchTargetChoice
{
    QUuid id;
    QString name;

    friend bool operator==(const SearchTargetChoice &, const SearchTargetChoice &) = default;
};

// The targets a scope kind can be pointed at, in the order the registry
// publishes them; none for the kinds that need no target.
QList<SearchTargetChoice> searchTargetChoices(TextScopeKind kind, const DocumentRegistry &registry);

// The top of the search window: the query row (query, Refresh, Stop) and the
// options row (scope, target, regular expression, match case, whole words).
// Every control writes through the controller's rule setter; the form keeps
// no search state of its own.
class SearchQueryForm : public QWidget
{
    Q_OBJECT

public:
    SearchQueryForm(
        TextSearchController &model, DocumentRegistry &registry, QWidget *parent = nullptr);

    QLineEdit *queryField() const { return m_query; }
    // Brings every control in line with the controller and the registry.
    void update();

    // Return in the query field and Refresh: visible, logged, searched now.
    void refresh();

private:
    void chooseTarget(int index);

    TextSearchController &m_model;
    DocumentRegistry &m_registry;
    QLineEdit *m_query;
    QPushButton *m_refresh;
    QPushButton *m_stop;
    QComboBox *m_scope;
    QComboBox *m_target;
    QToolButton *m_regex;
    QToolButton *m_caseSensitive;
    QToolButton *m_wholeWord;
    bool m_updating = false;
};

} // namespace vantrel
