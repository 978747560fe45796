/*
 * Edits the search rule that the controller holds, keeping no copy of it in the form. A user's
 * change travels one way: the handler copies the controller's rule, changes one field and hands
 * the whole rule back, so the other fields survive; a new scope kind goes through setScope
 * instead. The other way, update() writes the controller's rule into the widgets. Since setting a
 * toggle there fires the same signal as a click, m_updating tells the two apart.
 */
#include "searchwindow/SearchQueryForm.h"

#include "platform/widgets/ThemedIcon.h"
#include "searchwindow/SearchWindowTexts.h"

#include "platform/DateFormatting.h"
#include "registry/DocumentRegistry.h"
#include "search/controller/TextSearchController.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

// Lists the id and the name to show for each possible target of a scope kind, in the registry's
// order. Kinds without a case here give an empty list.
QList<SearchTargetChoice> searchTargetChoices(TextScopeKind kind, const DocumentRegistry &registry)
{
    QList<SearchTargetChoice> choices;
    const SessionLibrary &library = registry.library();
    switch (kind) {
    case TextScopeKind::document:
        for (const RecoveryDocument &document : registry.headers())
            choices.append({document.id, document.title});
        break;
    case TextScopeKind::session:
        for (const VantrelSession &session : library.sessions)
            choices.append({session.id, session.sessionDisplayTitle()});
        break;
    case TextScopeKind::workspace:
        for (const VantrelWorkspace &workspace : library.workspaces)
            choices.append({workspace.id, workspace.name});
        break;
    case TextScopeKind::project:
        for (const VantrelProject &project : library.projects)
            choices.append({project.id, project.name});
        break;
    case TextScopeKind::checkpoint:
        for (const CheckpointHeader &checkpoint : registry.checkpointHeaders())
            choices.append({checkpoint.id,
                checkpoint.name ? *checkpoint.name
                                : formatMediumDateShortTime(
                                    checkpoint.createdAt, QLocale(), QTimeZone::systemTimeZone())});
        break;
    default:
        break;
    }
    return choices;
}

namespace {

// A menu button as wide as its longest choice, up to its maximum width; a
// longer choice ends in an ellipsis rather than being cut.
class ElidingComboBox : public QComboBox
{
public:
    explicit ElidingComboBox(QWidget *parent)
        : QComboBox(parent)
    {
        // The size hint follows the longest entry; the upper limit comes from the maximum width
        // that the form sets on the box.
        setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }

protected:
    // Draws the box in two steps, frame first and label second, so that the text in the style
    // option can be shortened in between. The entries themselves stay uncut, and so does the text
    // of the open list.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        // How much room the frame and the arrow take depends on the style, so the style is asked
        // for the text field. A field 200 pixels wide leaves 198 for the text.
        const QRect field = style()->subControlRect(
            QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        // The label is drawn one pixel in from each side of the field.
        option.currentText
            = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

QToolButton *optionToggle(const QString &text, const QString &objectName, const QString &help,
    const QString &accessible, QWidget *parent)
{
    auto *toggle = new QToolButton(parent);
    toggle->setObjectName(objectName);
    toggle->setText(text);
    toggle->setCheckable(true);
    toggle->setToolTip(help);
    // The visible text may be as terse as ".*", so assistive tools get a name in words.
    toggle->setAccessibleName(accessible);
    toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return toggle;
}

} // namespace

SearchQueryForm::SearchQueryForm(
    TextSearchController &model, DocumentRegistry &registry, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_registry(registry)
{
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);

    auto *queryRow = new QHBoxLayout;
    auto *glass = new QLabel(this);
    const QIcon find
        = themedIcon(QStringLiteral("edit-find"), QStyle::SP_FileDialogContentsView, this);
    glass->setPixmap(find.pixmap(16, 16));
    glass->setForegroundRole(QPalette::PlaceholderText);
    m_query = new QLineEdit(this);
    m_query->setObjectName(QStringLiteral("search.query"));
    m_query->setPlaceholderText(QStringLiteral("Find text"));
    m_query->setClearButtonEnabled(false);
    m_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("search.refresh"));
    m_refresh->setAutoDefault(false);
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("search.stop"));
    m_stop->setAutoDefault(false);
    // Stop's place is kept while it is hidden, so that neither button moves
    // when a search starts or ends: a double click on Refresh never lands on
    // Stop.
    QSizePolicy stopPolicy = m_stop->sizePolicy();
    stopPolicy.setRetainSizeWhenHidden(true);
    m_stop->setSizePolicy(stopPolicy);
    queryRow->addWidget(glass);
    queryRow->addWidget(m_query, 1);
    queryRow->addWidget(m_refresh);
    queryRow->addWidget(m_stop);
    rows->addLayout(queryRow);

    auto *optionsRow = new QHBoxLayout;
    auto *scopeLabel = new QLabel(QStringLiteral("Scope"), this);
    m_scope = new QComboBox(this);
    m_scope->setObjectName(QStringLiteral("search.scope"));
    m_scope->setMaximumWidth(250);
    for (TextScopeKind kind : allTextScopeKinds)
        m_scope->addItem(title(kind), int(kind));
    scopeLabel->setBuddy(m_scope);
    m_target = new ElidingComboBox(this);
    m_target->setObjectName(QStringLiteral("search.target"));
    m_target->setAccessibleName(QStringLiteral("Target"));
    m_target->setMaximumWidth(230);
    m_regex = optionToggle(QStringLiteral(".*"), QStringLiteral("search.regex"),
        QStringLiteral("Regular expression (ICU syntax)"), QStringLiteral("Regular expression"),
        this);
    m_caseSensitive = optionToggle(QStringLiteral("Aa"), QStringLiteral("search.caseSensitive"),
        QStringLiteral("Match case"), QStringLiteral("Match case"), this);
    m_wholeWord = optionToggle(QStringLiteral("Word"), QStringLiteral("search.wholeWord"),
        QStringLiteral("Match whole words"), QStringLiteral("Whole word"), this);
    optionsRow->addWidget(scopeLabel);
    optionsRow->addWidget(m_scope);
    optionsRow->addWidget(m_target);
    optionsRow->addWidget(m_regex);
    optionsRow->addWidget(m_caseSensitive);
    optionsRow->addWidget(m_wholeWord);
    optionsRow->addStretch(1);
    rows->addLayout(optionsRow);

    // textEdited fires for typing but not for setText, so update() can fill the field without
    // coming back here, and no m_updating check is needed.
    connect(m_query, &QLineEdit::textEdited, this, [this](const QString &text) {
        TextSearchRule rule = m_model.rule();
        rule.query = text;
        m_model.setRule(rule);
    });
    connect(m_query, &QLineEdit::returnPressed, this, &SearchQueryForm::refresh);
    connect(m_refresh, &QPushButton::clicked, this, &SearchQueryForm::refresh);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_model.cancelSearch(true); });
    // activated is emitted for a user's choice, not for setCurrentIndex. That is why this box and
    // the target box work without the check that the toggles below need.
    connect(m_scope, &QComboBox::activated, this,
        [this](int index) { m_model.setScope(TextScopeKind(m_scope->itemData(index).toInt())); });
    connect(m_target, &QComboBox::activated, this, &SearchQueryForm::chooseTarget);
    // toggled also fires when update() calls setChecked. Without the check, showing a rule would
    // write it back to the controller while the form is still being filled.
    connect(m_regex, &QToolButton::toggled, this, [this](bool on) {
        if (m_updating)
            return;
        TextSearchRule rule = m_model.rule();
        rule.mode = on ? TextMatchMode::regex : TextMatchMode::literal;
        m_model.setRule(rule);
    });
    connect(m_caseSensitive, &QToolButton::toggled, this, [this](bool on) {
        if (m_updating)
            return;
        TextSearchRule rule = m_model.rule();
        rule.caseSensitive = on;
        m_model.setRule(rule);
    });
    connect(m_wholeWord, &QToolButton::toggled, this, [this](bool on) {
        if (m_updating)
            return;
        TextSearchRule rule = m_model.rule();
        rule.wholeWord = on;
        m_model.setRule(rule);
    });
    update();
}

void SearchQueryForm::refresh()
{
    m_model.refresh();
}

// Stores the chosen target in the rule. The "Choose…" entry has an invalid variant as its data,
// which becomes an empty id, so picking it clears the target and keeps the scope kind.
void SearchQueryForm::chooseTarget(int index)
{
    TextSearchRule rule = m_model.rule();
    const QVariant id = m_target->itemData(index);
    rule.scope.id = id.isValid() ? std::optional<QUuid>(id.toUuid()) : std::nullopt;
    m_model.setRule(rule);
}

// Brings every control in line with the controller's rule and running state. It hides
// QWidget::update(), so a call on the form refreshes its contents and does not merely ask for a
// repaint. It can be called repeatedly: the query text and the target list are left alone when
// they already match.
void SearchQueryForm::update()
{
    m_updating = true;
    const TextSearchRule &rule = m_model.rule();
    // setText moves the cursor to the end and drops the selection and the undo history. Skipping
    // it when the text is equal keeps typing in the middle of a query undisturbed.
    if (m_query->text() != rule.query)
        m_query->setText(rule.query);
    m_refresh->setEnabled(!rule.effectiveQuery().isEmpty());
    m_stop->setVisible(m_model.running());
    m_scope->setCurrentIndex(m_scope->findData(int(rule.scope.kind)));
    m_scope->setToolTip(searchScopeDescription(rule.scope.kind));

    const bool needsTarget = searchScopeNeedsTarget(rule.scope.kind);
    m_target->setVisible(needsTarget);
    if (needsTarget) {
        const QList<SearchTargetChoice> choices = searchTargetChoices(rule.scope.kind, m_registry);
        QList<std::pair<QString, QVariant>> items {{QStringLiteral("Choose…"), QVariant()}};
        // True when the rule's target is among the present choices. The id is tested first, so the
        // comparison never dereferences an empty one.
        const bool listed = rule.scope.id
            && std::any_of(choices.cbegin(), choices.cend(),
                [&](const SearchTargetChoice &choice) { return choice.id == *rule.scope.id; });
        // A target that is no longer in the registry gets an entry of its own, so the box shows
        // that one is set instead of looking unset. With two choices and a missing target the list
        // is "Choose…", "Unavailable target" and the two names, and index 1 is selected below.
        if (rule.scope.id && !listed)
            items.append({QStringLiteral("Unavailable target"), *rule.scope.id});
        for (const SearchTargetChoice &choice : choices)
            items.append({choice.name, choice.id});
        // Rebuilt only when the list changed, so an open list stays open.
        bool same = m_target->count() == items.size();
        // Unequal counts end the comparison before it starts, so no index runs past either list.
        // Names are compared as well as ids, so a renamed target also leads to a rebuild.
        for (int i = 0; same && i < items.size(); ++i)
            same = m_target->itemText(i) == items.at(i).first
                && m_target->itemData(i) == items.at(i).second;
        if (!same) {
            m_target->clear();
            for (const auto &[text, id] : items)
                m_target->addItem(text, id);
        }
        // A set id is found in either case, as a listed choice or as the unavailable entry.
        // Without an id, index 0 selects "Choose…". This runs even when the list was kept, since
        // the target may have changed alone.
        m_target->setCurrentIndex(rule.scope.id ? m_target->findData(*rule.scope.id) : 0);
    }
    m_regex->setChecked(rule.mode == TextMatchMode::regex);
    m_caseSensitive->setChecked(rule.caseSensitive);
    m_wholeWord->setChecked(rule.wholeWord);
    // Cleared only after the last toggle is set; from here on a toggled signal counts as the
    // user's.
    m_updating = false;
}

} // namespace vantrel
