#include "editor/EditorFindBar.h"

#include "editor/VantrelTextView.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

QPushButton *makeButton(const QString &name, const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    // A click leaves the focus where the person was typing.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

EditorFindBar::EditorFindBar(VantrelTextView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_field(new QLineEdit(this))
    , m_previous(makeButton(QStringLiteral("find.previous"), QStringLiteral("Previous"), this))
    , m_next(makeButton(QStringLiteral("find.next"), QStringLiteral("Next"), this))
    , m_matchCase(new QCheckBox(QStringLiteral("Match Case"), this))
    , m_count(new QLabel(this))
    , m_replaceRow(new QWidget(this))
    , m_replacement(new QLineEdit(m_replaceRow))
    , m_replace(makeButton(QStringLiteral("find.replace"), QStringLiteral("Replace"), m_replaceRow))
    , m_replaceAll(makeButton(
          QStringLiteral("find.replaceAll"), QStringLiteral("Replace All"), m_replaceRow))
{
    setObjectName(QStringLiteral("find.bar"));
    m_field->setObjectName(QStringLiteral("find.field"));
    m_field->setPlaceholderText(QStringLiteral("Find"));
    m_field->setClearButtonEnabled(true);
    m_matchCase->setObjectName(QStringLiteral("find.matchCase"));
    m_matchCase->setFocusPolicy(Qt::TabFocus);
    m_count->setObjectName(QStringLiteral("find.count"));
    m_count->setForegroundRole(QPalette::PlaceholderText);
    m_replacement->setObjectName(QStringLiteral("find.replaceField"));
    m_replacement->setPlaceholderText(QStringLiteral("Replace"));
    QPushButton *done = makeButton(QStringLiteral("find.done"), QStringLiteral("Done"), this);

    auto *findRow = new QHBoxLayout;
    findRow->addWidget(m_field, 1);
    findRow->addWidget(m_previous);
    findRow->addWidget(m_next);
    findRow->addWidget(m_matchCase);
    findRow->addWidget(m_count);
    findRow->addWidget(done);
    auto *replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    replaceRow->addWidget(m_replacement, 1);
    replaceRow->addWidget(m_replace);
    replaceRow->addWidget(m_replaceAll);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(4);
    column->addLayout(findRow);
    column->addWidget(m_replaceRow);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    connect(m_field, &QLineEdit::textChanged, this, [this] { findFromOrigin(); });
    connect(m_matchCase, &QCheckBox::toggled, this, [this] { findFromOrigin(); });
    connect(m_next, &QPushButton::clicked, this, [this] { findNext(false); });
    connect(m_previous, &QPushButton::clicked, this, [this] { findNext(true); });
    connect(m_replace, &QPushButton::clicked, this, [this] { replace(); });
    connect(m_replaceAll, &QPushButton::clicked, this, [this] { replaceAll(); });
    connect(done, &QPushButton::clicked, this, [this] { close(); });
    m_field->installEventFilter(this);
    m_replacement->installEventFilter(this);
    hide();
}

QString EditorFindBar::findText() const
{
    return m_field->text();
}

Qt::CaseSensitivity EditorFindBar::caseSensitivity() const
{
    return m_matchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

bool EditorFindBar::showsReplace() const
{
    return isVisible() && m_replaceRow->isVisible();
}

void EditorFindBar::showBar(bool replace)
{
    m_replaceRow->setVisible(replace);
    m_origin = m_view.selectedRange().location;
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
    refreshMatches();
}

void EditorFindBar::close()
{
    hide();
    m_view.setFindHighlight({}, Qt::CaseInsensitive);
    m_view.setFocus(Qt::OtherFocusReason);
}

std::optional<qsizetype> EditorFindBar::matchAt(qsizetype from, bool backward) const
{
    const QString pattern = findText();
    const QString &text = m_view.text();
    if (pattern.isEmpty() || pattern.size() > text.size())
        return std::nullopt;
    const Qt::CaseSensitivity cs = caseSensitivity();
    qsizetype found = -1;
    if (!backward) {
        found = text.indexOf(pattern, qBound<qsizetype>(0, from, text.size()), cs);
        if (found < 0)
            found = text.indexOf(pattern, 0, cs);
    } else {
        const qsizetype last = from - pattern.size();
        if (last >= 0)
            found = text.lastIndexOf(pattern, last, cs);
        if (found < 0)
            found = text.lastIndexOf(pattern, text.size() - pattern.size(), cs);
    }
    return found < 0 ? std::nullopt : std::optional<qsizetype>(found);
}

// Searching as the person types: from where the search began, so each
// further letter refines the same match.
void EditorFindBar::findFromOrigin()
{
    if (const std::optional<qsizetype> found = matchAt(m_origin, false)) {
        const TextRange match {*found, findText().size()};
        m_view.setSelections({match});
        m_view.scrollRangeToVisible(match);
    }
    refreshMatches();
}

void EditorFindBar::refreshMatches()
{
    const QString pattern = findText();
    m_view.setFindHighlight(isVisible() ? pattern : QString(), caseSensitivity());
    if (pattern.isEmpty()) {
        m_count->clear();
        return;
    }
    const qsizetype count = m_view.text().count(pattern, caseSensitivity());
    m_count->setText(count == 0 ? QStringLiteral("Not found")
            : count == 1        ? QStringLiteral("1 match")
                                : QStringLiteral("%1 matches").arg(QLocale().toString(count)));
}

bool EditorFindBar::findNext(bool backward)
{
    if (findText().isEmpty()) {
        showBar(false);
        return false;
    }
    const TextRange selection = m_view.selectedRange();
    const std::optional<qsizetype> found
        = matchAt(backward ? selection.location : selection.end(), backward);
    refreshMatches();
    if (!found)
        return false;
    const TextRange match {*found, findText().size()};
    m_origin = match.location;
    m_view.setSelections({match});
    m_view.scrollRangeToVisible(match);
    return true;
}

void EditorFindBar::useSelectionForFind()
{
    const TextRange selection = m_view.selectedRange();
    if (selection.isEmpty())
        return;
    const QSignalBlocker quiet(m_field);
    m_field->setText(m_view.text().mid(selection.location, selection.length));
    m_origin = selection.location;
    refreshMatches();
}

void EditorFindBar::replace()
{
    const TextRange selection = m_view.selectedRange();
    const QString pattern = findText();
    const bool onMatch = !pattern.isEmpty() && selection.length == pattern.size()
        && QStringView(m_view.text())
                .mid(selection.location, selection.length)
                .compare(pattern, caseSensitivity())
            == 0;
    if (onMatch && m_view.canRunEditingCommand()) {
        const QString replacement = m_replacement->text();
        m_view.replaceText(selection, replacement,
            TextRange {selection.location + replacement.size(), 0}, QStringLiteral("Replace"));
    }
    findNext(false);
}

qsizetype EditorFindBar::replaceAll()
{
    const QString pattern = findText();
    if (pattern.isEmpty() || !m_view.canRunEditingCommand())
        return 0;
    const QString &text = m_view.text();
    const QString replacement = m_replacement->text();
    QList<EditorChange> changes;
    for (qsizetype at = text.indexOf(pattern, 0, caseSensitivity()); at >= 0;
         at = text.indexOf(pattern, at + pattern.size(), caseSensitivity()))
        changes.append(EditorChange {TextRange {at, pattern.size()}, replacement, std::nullopt});
    if (changes.isEmpty())
        return 0;
    const qsizetype count = changes.size();
    m_view.performEdits(changes, std::nullopt, QStringLiteral("Replace All"));
    refreshMatches();
    return count;
}

bool EditorFindBar::canPerform(int action) const
{
    if (!m_view.document())
        return false;
    switch (action) {
    case showFind:
        return true;
    case showReplace:
        return m_view.canRunEditingCommand();
    case next:
    case previous:
        return !findText().isEmpty();
    case useSelection:
        return !m_view.selectedRange().isEmpty();
    default:
        return false;
    }
}

void EditorFindBar::perform(int action)
{
    if (!canPerform(action))
        return;
    switch (action) {
    case showFind:
    case showReplace:
        showBar(action == showReplace);
        break;
    case next:
    case previous:
        findNext(action == previous);
        break;
    case useSelection:
        useSelectionForFind();
        break;
    default:
        break;
    }
}

bool EditorFindBar::respondsToCommand(const QByteArray &selector) const
{
    return selector == "performFindPanelAction:";
}

bool EditorFindBar::validateCommand(const QByteArray &, const QAction *sender) const
{
    return sender && canPerform(sender->data().toInt());
}

void EditorFindBar::performCommand(const QByteArray &, QAction *sender)
{
    if (sender)
        perform(sender->data().toInt());
}

// Return finds the next match (Shift-Return the previous one), in the
// replacement field too; Escape closes the bar.
bool EditorFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == m_replacement)
                replace();
            else
                findNext(key->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel
