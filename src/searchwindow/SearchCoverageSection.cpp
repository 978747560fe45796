/*
 * Shows what the controller's rule resolves to and lets the user edit its mode, field and filters.
 * An edit copies the rule, changes one member and hands the copy back through setRule. In the
 * other direction update() reads the rule and the resolved target and rewrites the controls, with
 * m_updating raised so that these writes are not taken for edits. Nothing here subscribes to the
 * controller or the registry, so the owner has to call update() after either changes. Keeping a
 * target relies on the scope that update() last stored.
 */
#include "searchwindow/SearchCoverageSection.h"

#include "platform/ShownText.h"
#include "searchwindow/SearchWindowStyle.h"
#include "searchwindow/SearchWindowTexts.h"

#include "registry/DocumentRegistry.h"
#include "search/controller/TextSearchController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

SearchCoverageSection::SearchCoverageSection(
    TextSearchController &model, DocumentRegistry &registry, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_registry(registry)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);

    // The target lines.
    auto *target = new QVBoxLayout;
    target->setSpacing(3);
    auto *behaviorRow = new QHBoxLayout;
    m_behavior = searchLabel(
        QStringLiteral("search.scopeBehavior"), kSearchCaptionScale, SearchTextTone::primary, this);
    QFont medium = m_behavior->font();
    medium.setWeight(QFont::Medium);
    m_behavior->setFont(medium);
    m_keep = new QPushButton(QStringLiteral("Keep This Target"), this);
    m_keep->setObjectName(QStringLiteral("search.keepTarget"));
    m_keep->setFlat(true);
    m_keep->setAutoDefault(false);
    // Copied after the label has received its medium weight, so that the button matches the text
    // beside it.
    m_keep->setFont(m_behavior->font());
    behaviorRow->addWidget(m_behavior);
    behaviorRow->addWidget(m_keep);
    behaviorRow->addStretch(1);
    target->addLayout(behaviorRow);
    m_title
        = searchLabel(QStringLiteral("search.resolvedTarget"), 0.95, SearchTextTone::primary, this);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    m_title->setWordWrap(true);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detail = searchLabel(
        QStringLiteral("search.targetDetail"), kSearchCaptionScale, SearchTextTone::primary, this);
    m_coverage = searchLabel(
        QStringLiteral("search.coverage"), kSearchCaptionScale, SearchTextTone::secondary, this);
    target->addWidget(m_title);
    target->addWidget(m_detail);
    target->addWidget(m_coverage);
    outer->addLayout(target);

    // The coverage and filters group.
    auto *coverage = new QVBoxLayout;
    coverage->setSpacing(7);
    m_disclosure = new QToolButton(this);
    m_disclosure->setObjectName(QStringLiteral("search.coverageFilters"));
    // A single ampersand would be read as a keyboard mnemonic; the doubled one shows as one
    // character.
    m_disclosure->setText(QStringLiteral("Search Coverage && Filters"));
    m_disclosure->setCheckable(true);
    m_disclosure->setChecked(false);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setArrowType(Qt::RightArrow);
    coverage->addWidget(m_disclosure);

    m_filters = new QWidget(this);
    auto *filters = new QVBoxLayout(m_filters);
    filters->setContentsMargins(0, 6, 0, 0);
    filters->setSpacing(7);
    auto *pickers = new QHBoxLayout;
    m_mode = new QComboBox(m_filters);
    m_mode->setObjectName(QStringLiteral("search.mode"));
    m_mode->setFixedWidth(215 - 50);
    // Each entry carries its enum value as an integer. The handlers and update() go through that
    // value, not the row number, so the order of the entries can change freely.
    for (TextMatchMode mode : allTextMatchModes)
        m_mode->addItem(title(mode), int(mode));
    m_field = new QComboBox(m_filters);
    m_field->setObjectName(QStringLiteral("search.field"));
    m_field->setFixedWidth(240 - 30);
    for (TextSearchField field : allTextSearchFields)
        m_field->addItem(title(field), int(field));
    pickers->addWidget(new QLabel(QStringLiteral("Match"), m_filters));
    pickers->addWidget(m_mode);
    pickers->addWidget(new QLabel(QStringLiteral("In"), m_filters));
    pickers->addWidget(m_field);
    pickers->addStretch(1);
    filters->addLayout(pickers);
    auto *texts = new QHBoxLayout;
    m_fileTypes = new QLineEdit(m_filters);
    m_fileTypes->setObjectName(QStringLiteral("search.fileTypes"));
    m_fileTypes->setPlaceholderText(QStringLiteral("File types: md, txt, py"));
    m_fileTypes->setAccessibleName(QStringLiteral("File types"));
    m_pathFilter = new QLineEdit(m_filters);
    m_pathFilter->setObjectName(QStringLiteral("search.pathFilter"));
    m_pathFilter->setPlaceholderText(QStringLiteral("Path contains"));
    m_pathFilter->setAccessibleName(QStringLiteral("Path contains"));
    texts->addWidget(m_fileTypes);
    texts->addWidget(m_pathFilter);
    filters->addLayout(texts);
    auto *switches = new QHBoxLayout;
    m_hidden = new QCheckBox(QStringLiteral("Hidden files"), m_filters);
    m_hidden->setObjectName(QStringLiteral("search.includeHidden"));
    m_ignored = new QCheckBox(QStringLiteral("Ignored files"), m_filters);
    m_ignored->setObjectName(QStringLiteral("search.includeIgnored"));
    m_largeFiles = new QCheckBox(QStringLiteral("Large files (up to 128 MiB)"), m_filters);
    m_largeFiles->setObjectName(QStringLiteral("search.largeFiles"));
    switches->addWidget(m_hidden);
    switches->addWidget(m_ignored);
    switches->addWidget(m_largeFiles);
    switches->addStretch(1);
    filters->addLayout(switches);
    QLabel *note = searchLabel({}, kSearchCaptionScale, SearchTextTone::secondary, m_filters);
    note->setText(QStringLiteral("Text: UTF-8 or BOM-marked UTF-16. Binary contents, symlinks and "
                                 ".git internals are skipped. Default file limit: 16 MiB."));
    note->setWordWrap(true);
    filters->addWidget(note);
    // Matches the unchecked disclosure button. Its toggled handler is not connected yet and would
    // not run for an unchanged state, so the group has to be hidden by hand.
    m_filters->hide();
    coverage->addWidget(m_filters);
    m_summary = searchLabel(QStringLiteral("search.filterSummary"), kSearchCaptionScale,
        SearchTextTone::secondary, this);
    m_modeSentence = searchLabel(QStringLiteral("search.modeSentence"), kSearchCaptionScale,
        SearchTextTone::secondary, this);
    m_modeSentence->setWordWrap(true);
    coverage->addWidget(m_summary);
    coverage->addWidget(m_modeSentence);
    outer->addLayout(coverage);

    connect(m_keep, &QPushButton::clicked, this, &SearchCoverageSection::keepTarget);
    connect(m_disclosure, &QToolButton::toggled, this, [this](bool open) {
        m_disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_filters->setVisible(open);
    });
    // The common path of the edits: take a copy of the current rule, let the caller change its
    // member, and hand the whole rule back. Starting from the current rule keeps the members that
    // the control does not show. The connections below capture this helper by value, because they
    // outlive the constructor.
    const auto change = [this](auto edit) {
        if (m_updating)
            return;
        TextSearchRule rule = m_model.rule();
        edit(rule);
        m_model.setRule(rule);
    };
    // activated reports only a choice made by the user, so the setCurrentIndex calls in update()
    // do not come back through here.
    connect(m_mode, &QComboBox::activated, this, [this, change](int index) {
        change([&](TextSearchRule &rule) {
            rule.mode = TextMatchMode(m_mode->itemData(index).toInt());
        });
    });
    connect(m_field, &QComboBox::activated, this, [this, change](int index) {
        change([&](TextSearchRule &rule) {
            rule.field = TextSearchField(m_field->itemData(index).toInt());
        });
    });
    // textEdited also leaves out changes made by setText, so only typing and other edits by the
    // user reach the rule.
    connect(m_fileTypes, &QLineEdit::textEdited, this, [change](const QString &text) {
        change([&](TextSearchRule &rule) { rule.fileTypes = text; });
    });
    connect(m_pathFilter, &QLineEdit::textEdited, this, [change](const QString &text) {
        change([&](TextSearchRule &rule) { rule.pathFilter = text; });
    });
    // Unlike the signals above, toggled also fires when setChecked changes the state from code.
    // For the check boxes the m_updating test is therefore what separates an edit from a refresh.
    connect(m_hidden, &QCheckBox::toggled, this,
        [change](bool on) { change([&](TextSearchRule &rule) { rule.includeHidden = on; }); });
    connect(m_ignored, &QCheckBox::toggled, this,
        [change](bool on) { change([&](TextSearchRule &rule) { rule.includeIgnored = on; }); });
    // Written as true or false, never absent, once the user touched it.
    connect(m_largeFiles, &QCheckBox::toggled, this,
        [change](bool on) { change([&](TextSearchRule &rule) { rule.largeFiles = on; }); });
    // Fills the target lines and the controls for the first time; until here the lists hold
    // entries but do not reflect the rule.
    update();
}

void SearchCoverageSection::keepTarget()
{
    // There is nothing to keep when the scope is already fixed, the target has a problem, or the
    // context did not resolve.
    if (!m_keptScope)
        return;
    TextSearchRule rule = m_model.rule();
    // Uses the scope stored by the last update() instead of resolving again, so the target kept is
    // the one the user was reading when they pressed the button, even if the context has moved on
    // since.
    rule.scope = *m_keptScope;
    m_model.setRule(rule);
}

void SearchCoverageSection::update()
{
    // Stays raised until the last control is written. Otherwise setChecked could call setRule from
    // the middle of the refresh, with the controls below still holding old values.
    m_updating = true;
    const TextSearchRule &rule = m_model.rule();
    const ResolvedSearchTarget target = m_model.resolvedTarget();
    const bool follows = followsContext(rule.scope.kind);
    m_behavior->setText((follows ? QStringLiteral("\u21BB ") : QStringLiteral("\u25CE "))
        + searchScopeBehaviorLabel(rule.scope.kind));
    // Only a scope that follows the context can be pinned down, and only when it resolves without
    // a problem. The result may itself be empty. In each of those cases the optional is empty and
    // the button disappears.
    m_keptScope = follows && !target.problem ? rule.scope.resolved(m_registry.searchContext())
                                             : std::nullopt;
    m_keep->setVisible(m_keptScope.has_value());

    m_title->setText(target.title);
    // A problem takes the place of the detail text, while the tooltip keeps the detail in both
    // cases.
    m_detail->setText(target.problem.value_or(target.detail));
    m_detail->setToolTip(plainToolTip(target.detail));
    // Starts from the section's own palette, not the label's, so a warning colour from an earlier
    // update does not linger once the problem is gone.
    QPalette detailPalette = palette();
    if (target.problem)
        detailPalette.setColor(QPalette::WindowText, kSearchWarningColor);
    else
        detailPalette.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    m_detail->setPalette(detailPalette);
    m_coverage->setText(target.coverage);

    // findData gives -1 for a value that is not in the list, which leaves the box with no current
    // entry.
    m_mode->setCurrentIndex(m_mode->findData(int(rule.mode)));
    m_field->setCurrentIndex(m_field->findData(int(rule.field)));
    // Writing an equal text would move the cursor to the end while the user is typing in the
    // middle of it.
    if (m_fileTypes->text() != rule.fileTypes)
        m_fileTypes->setText(rule.fileTypes);
    if (m_pathFilter->text() != rule.pathFilter)
        m_pathFilter->setText(rule.pathFilter);
    // Outside a project scope these two switches are greyed out but still show the rule's values,
    // which are kept and apply again when the scope returns to a project.
    const bool project = rule.scope.kind == TextScopeKind::project;
    m_hidden->setChecked(rule.includeHidden);
    m_hidden->setEnabled(project);
    m_ignored->setChecked(rule.includeIgnored);
    m_ignored->setEnabled(project);
    // An absent value shows as unchecked without being written. Example: the box is checked for a
    // rule with true, then a rule without a value arrives. setChecked(false) emits toggled, and
    // only m_updating stops that from storing an explicit false.
    m_largeFiles->setChecked(rule.largeFiles.value_or(false));

    const QString summary = searchFilterSummary(rule);
    m_summary->setText(summary);
    // An empty label would still take up a line and its spacing in the layout, so it is hidden.
    // The mode sentence below is treated the same way.
    m_summary->setVisible(!summary.isEmpty());
    const QString sentence = searchModeSentence(rule.mode);
    m_modeSentence->setText(sentence);
    m_modeSentence->setVisible(!sentence.isEmpty());
    m_updating = false;
}

} // namespace vantrel
