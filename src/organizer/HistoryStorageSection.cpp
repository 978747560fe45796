/*
 * Builds the storage page once, in the constructor, and afterwards rewrites just the two fields
 * and the usage lines. What the user types goes straight into the organizer state, so Apply takes
 * its numbers from that state and not from the fields. Both history commands are handed to the
 * application as registry operations, and new figures arrive through the registry's usage signal,
 * not as a result of the command. Text flows back from the state into the fields when the state
 * signals that its storage fields were loaded.
 */
#include "organizer/HistoryStorageSection.h"

#include "organizer/OrganizerApplication.h"
#include "organizer/model/HistoryStorage.h"
#include "organizer/model/OrganizerState.h"

#include "ui/TextStyle.h"
#include "registry/DocumentRegistry.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Plain text format keeps Qt from guessing that a text is rich text and reading it as markup. The
// secondary colour is worked out from the label's own palette, so the label has to exist first.
QLabel *storageExplanation(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setTextColor(*label, secondaryTextColor(label->palette()));
    return label;
}

// A labelled whole-number field, 90 wide, that writes what parses to `value`.
QLineEdit *storageField(QVBoxLayout *stack, const QString &label, const QString &placeholder,
    qint64 &value, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    auto *caption = new QLabel(label, parent);
    row->addWidget(caption, 0, Qt::AlignVCenter);
    auto *field = new QLineEdit(parent);
    // The placeholder doubles as the end of the object name, which gives storage.Days and
    // storage.MiB. Rewording a placeholder therefore renames the field too.
    field->setObjectName(QStringLiteral("storage.") + placeholder);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(label);
    field->setFixedWidth(90);
    caption->setBuddy(field);
    // textEdited fires for the user's edits but not for setText(), so showFields() can rewrite a
    // field without writing back to the state. The lambda holds the integer by reference, so that
    // integer must outlive the field; both callers pass members of the organizer state.
    QObject::connect(field, &QLineEdit::textEdited, field, [&value](const QString &text) {
        if (const std::optional<qint64> parsed = parseHistoryField(text))
            value = *parsed;
    });
    row->addWidget(field, 0, Qt::AlignVCenter);
    row->addStretch(1);
    stack->addLayout(row);
    return field;
}

// Appends to the row, so the order of the calls is the order on screen. The click is left for the
// caller to connect.
QPushButton *storageButton(
    QHBoxLayout *row, const QString &title, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    row->addWidget(button);
    return button;
}

} // namespace

// Registry, application and state are kept by reference and used by later clicks and signals, so
// all three must outlive the section.
HistoryStorageSection::HistoryStorageSection(DocumentRegistry &registry,
    OrganizerApplication &application, OrganizerState &state, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_application(application)
    , m_state(state)
{
    setObjectName(QStringLiteral("organizer.storage"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    stack->addWidget(storageExplanation(
        QStringLiteral("Automatic history has a soft storage budget. Pinned checkpoints and the "
                       "latest copy of every document are always kept, even above that budget."),
        QStringLiteral("storage.intro"), this));
    m_days = storageField(stack, QStringLiteral("Keep automatic history (days)"),
        QStringLiteral("Days"), m_state.historyDays, this);
    m_budget = storageField(stack, QStringLiteral("Compressed history budget (MiB)"),
        QStringLiteral("MiB"), m_state.historyMiB, this);

    auto *commands = new QHBoxLayout;
    QPushButton *apply
        = storageButton(commands, QStringLiteral("Apply"), QStringLiteral("storage.apply"), this);
    QPushButton *cleanUp = storageButton(
        commands, QStringLiteral("Clean Up Now"), QStringLiteral("storage.cleanUp"), this);
    commands->addStretch(1);
    stack->addLayout(commands);
    // Reads the state at the moment of the click, so what is applied is the last number that
    // parsed, even if the field now shows something else.
    connect(apply, &QPushButton::clicked, this, [this] {
        m_application.runRegistryCommand(
            applyHistoryPolicyOperation(&m_registry, m_state.historyDays, m_state.historyMiB));
    });
    // Passes no numbers along: values typed but not yet applied are not part of this command.
    connect(cleanUp, &QPushButton::clicked, this,
        [this] { m_application.runRegistryCommand(cleanUpHistoryOperation(&m_registry)); });

    // This empty column holds the place between the buttons and the divider, so lines added later
    // by showUsage() appear there and not at the end of the page.
    m_usage = new QVBoxLayout;
    m_usage->setContentsMargins(0, 0, 0, 0);
    m_usage->setSpacing(6);
    stack->addLayout(m_usage);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);
    auto *heading = new QLabel(QStringLiteral("Backup"), this);
    heading->setObjectName(QStringLiteral("storage.backup"));
    QFont headline = heading->font();
    // Scales the size the label already has: a 10 point font gives an 11.5 point heading.
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    headline.setBold(true);
    heading->setFont(headline);
    stack->addWidget(heading);
    stack->addWidget(storageExplanation(
        QStringLiteral("Export a complete library snapshot. Import adds separate copies of "
                       "sessions, including retained history, without replacing your current "
                       "work. Snippets and commands are included; import lets you review "
                       "conflicts before adding them. File contents edited outside Vantrel are "
                       "not included."),
        QStringLiteral("storage.backupIntro"), this));
    auto *backup = new QHBoxLayout;
    QPushButton *exporting = storageButton(
        backup, QStringLiteral("Export Backup…"), QStringLiteral("storage.export"), this);
    QPushButton *importing = storageButton(
        backup, QStringLiteral("Import Backup…"), QStringLiteral("storage.import"), this);
    backup->addStretch(1);
    stack->addLayout(backup);
    connect(exporting, &QPushButton::clicked, this, [this] { m_application.exportBackup(); });
    connect(importing, &QPushButton::clicked, this, [this] { m_application.importBackup(); });

    connect(&state, &OrganizerState::storageFieldsLoaded, this, &HistoryStorageSection::showFields);
    connect(
        &registry, &DocumentRegistry::historyUsageChanged, this, &HistoryStorageSection::showUsage);
    // The signals above report later changes only, so these calls show what the state and the
    // registry hold already. They come last because they need the fields and the usage column to
    // exist.
    showFields();
    showUsage();
}

// Replaces whatever the fields show, including text that did not parse, with the state's numbers.
void HistoryStorageSection::showFields()
{
    m_days->setText(historyFieldText(m_state.historyDays));
    m_budget->setText(historyFieldText(m_state.historyMiB));
}

// Rebuilds the lines from nothing, since their number may differ from the last time. While the
// registry has no usage to give, the column stays empty.
void HistoryStorageSection::showUsage()
{
    // The labels are children of the section, so taking one out of the layout does not destroy it
    // and each is deleted by hand. The list is cleared right after, before usageLines() could read
    // a deleted label.
    for (QLabel *label : std::as_const(m_usageLabels)) {
        m_usage->removeWidget(label);
        delete label;
    }
    m_usageLabels.clear();
    const std::optional<HistoryStorageUsage> &usage = m_registry.historyUsage();
    if (!usage)
        return;
    const QStringList lines = historyUsageLines(*usage);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto *label = new QLabel(lines.at(i), this);
        label->setObjectName(QStringLiteral("storage.usage"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // The sizes in the body font; the counts in the caption font; every
        // line after the sizes in the secondary style.
        if (i == 1)
            label->setFont(captionFont(label->font()));
        // Of three lines, the first keeps the body font and colour, the second gets the caption
        // font and the secondary colour, and the third gets the secondary colour alone.
        if (i > 0)
            setTextColor(*label, secondaryTextColor(label->palette()));
        m_usage->addWidget(label);
        m_usageLabels.append(label);
    }
}

// Reads the labels back instead of asking the registry, so it tells what is on screen; the list is
// empty when no usage is shown.
QStringList HistoryStorageSection::usageLines() const
{
    QStringList lines;
    for (const QLabel *label : m_usageLabels)
        lines.append(label->text());
    return lines;
}

} // namespace vantrel
