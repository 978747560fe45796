/*
 * Shows the controller's replacement preview as a window-modal dialog and turns checkbox changes
 * into new previews. A replacementPreviewChanged signal runs update(), which rebuilds the sections
 * when the document keys or edit ids differ, then lets refresh() copy the checked states and
 * counts onto the widgets. A toggle goes the other way: setIncluded() edits a copy of the preview
 * and hands it back to the controller. Entries of m_shown stand in the order of the preview's
 * changes and are matched to them by position. m_updating marks changes made by the code itself,
 * so that they are not written back.
 */
#include "searchwindow/SearchReplacementReview.h"

#include "platform/ShownText.h"
#include "searchwindow/SearchWindowStyle.h"
#include "searchwindow/SearchWindowTexts.h"
#include "searchwindow/model/SearchMatchPreview.h"

#include "platform/TextBoundaries.h"
#include "search/controller/TextSearchController.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

QString searchReviewDocumentLabel(const QString &name, qsizetype selected)
{
    // Just the number 1 takes the singular, so a document with nothing chosen reads "0 selected
    // matches".
    return name + QStringLiteral(" \u00B7 ") + QString::number(selected)
        + (selected == 1 ? QStringLiteral(" selected match") : QStringLiteral(" selected matches"));
}

QString searchReviewDisclosureTitle(qsizetype edits)
{
    return QStringLiteral("Review ") + QString::number(edits)
        + (edits == 1 ? QStringLiteral(" match") : QStringLiteral(" matches"));
}

QString searchReviewTotal(qsizetype selected)
{
    return QString::number(selected)
        + (selected == 1 ? QStringLiteral(" replacement") : QStringLiteral(" replacements"))
        + QStringLiteral(" selected");
}

qsizetype searchReviewSelectedTotal(const std::optional<TextReplacementPreview> &preview)
{
    qsizetype total = 0;
    if (preview) {
        for (const TextReplacementChange &change : preview->changes)
            total += change.selectedCount();
    }
    return total;
}

SearchReviewText searchReviewText(const QString &text)
{
    // Counting stops at the limit, so a long text is not walked to its end.
    const qsizetype prefix = graphemePrefixLength(text, SearchReviewText::characterLimit);
    // The prefix is a length in QChar units, not in characters: 1200 characters of two units each
    // give 2400, which equals the size, so the text comes back whole.
    if (prefix >= text.size())
        return {text, false};
    return {text.left(prefix), true};
}

namespace {

// A button's text shows ampersands as they are.
QString literalButtonText(QString text)
{
    // Qt takes a single ampersand in a button's text as a shortcut mark and hides it, so "R&D.md"
    // has to be passed as "R&&D.md" to appear unchanged.
    return text.replace(u'&', QStringLiteral("&&"));
}

QFont monospacedCaption()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size follows the application's default font, because the fixed system font may come with
    // a different size of its own.
    font.setPointSizeF(QFont().pointSizeF() * kSearchCaptionScale);
    return font;
}

// A selectable, wrapping text of the match row, at most `lines` lines high.
QLabel *rowText(const QString &objectName, const QString &text, int lines, const QColor &colour,
    const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The width hint is ignored, so a long unbroken line cannot push the row wider than the sheet,
    // whose scroll area has no horizontal bar.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // With a line spacing of 14 and 4 lines the limit is 58 pixels; text that wraps further is cut
    // off there.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 2);
    // An invalid colour is how the context lines ask for the muted placeholder tone.
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    } else {
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    return label;
}

const QColor kRemovedColor {215, 0, 21};
const QColor kAddedColor {36, 138, 61};

} // namespace

SearchReplacementReview::SearchReplacementReview(TextSearchController &model, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("search.review"));
    setWindowTitle(QStringLiteral("Review Replacements"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(760, 540);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    auto *headline = new QLabel(QStringLiteral("Review Replacements"), this);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    stack->addWidget(headline);
    QLabel *explanation = searchLabel({}, 0.95, SearchTextTone::primary, this);
    explanation->setText(QStringLiteral(
        "Choose matches to change in Vantrel. Save each document to update its original file. "
        "If a selected document changed, nothing is applied."));
    explanation->setWordWrap(true);
    stack->addWidget(explanation);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("search.review.changes"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_sections = new QWidget(scroll);
    m_sectionStack = new QVBoxLayout(m_sections);
    m_sectionStack->setContentsMargins(0, 0, 0, 0);
    m_sectionStack->setSpacing(12);
    // The stretch stays the last item and keeps a few sections at the top; rebuild() inserts in
    // front of it.
    m_sectionStack->addStretch(1);
    scroll->setWidget(m_sections);
    stack->addWidget(scroll, 1);

    auto *row = new QHBoxLayout;
    m_total = searchLabel(
        QStringLiteral("search.review.total"), kSearchCaptionScale, SearchTextTone::primary, this);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return could then
    // press one. With it off on both buttons, Return neither cancels nor applies that way.
    cancel->setAutoDefault(false);
    m_apply = new QPushButton(QStringLiteral("Apply Selected Changes"), this);
    m_apply->setObjectName(QStringLiteral("search.review.apply"));
    m_apply->setAutoDefault(false);
    row->addWidget(m_total);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(m_apply);
    stack->addLayout(row);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        // Success clears the preview (the sheet closes); a failure becomes
        // the window's message while the sheet stays with its choices.
        m_model.applyReplacements();
    });
    connect(&model, &TextSearchController::replacementPreviewChanged, this,
        &SearchReplacementReview::update);
    // Picks up a preview the controller may already hold, which no later signal would announce.
    update();
}

void SearchReplacementReview::done(int result)
{
    // However the sheet closes, the preview goes with it.
    QDialog::done(result);
    // When update() closes the sheet the preview is already gone, so there is nothing to clear. On
    // a close by the user the dialog is hidden first, so an update() that follows finds it
    // invisible and does not reject it again.
    if (!m_updating)
        m_model.setReplacementPreview(std::nullopt);
}

void SearchReplacementReview::update()
{
    const std::optional<TextReplacementPreview> &preview = m_model.replacementPreview();
    if (!preview) {
        if (isVisible()) {
            // reject() ends in done(), which without the flag would clear the preview once more.
            m_updating = true;
            reject();
            m_updating = false;
        }
        // With the sections dropped, the next preview starts with fresh, closed lists even when it
        // holds the same matches.
        rebuild(TextReplacementPreview {});
        return;
    }
    // The same documents and edits in the same order keep their widgets, and with them the opened
    // lists and the scroll position. This also keeps alive the checkbox whose toggled signal may
    // have led here, which rebuild() would delete. Sizes are compared before ids, so at() stays in
    // range.
    bool same = m_shown.size() == preview->changes.size();
    for (qsizetype i = 0; same && i < m_shown.size(); ++i) {
        const TextReplacementChange &change = preview->changes.at(i);
        same = m_shown.at(i).key == change.key()
            && m_shown.at(i).editIDs.size() == change.edits.size();
        for (qsizetype e = 0; same && e < change.edits.size(); ++e)
            same = m_shown.at(i).editIDs.at(e) == change.edits.at(e).id();
    }
    if (!same)
        rebuild(*preview);
    // Needed after a rebuild too, as new document checkboxes have neither text nor state yet.
    refresh(*preview);
    if (!isVisible())
        open();
}

// Creates one closed section per change. The match rows wait for showMatches(), so a document with
// thousands of edits costs no row widgets until its list is opened.
void SearchReplacementReview::rebuild(const TextReplacementPreview &preview)
{
    // The checkbox's parent is the section's box, so deleting that takes the disclosure button and
    // the match rows with it. The pointers in m_shown dangle until the list is cleared, right
    // after the loop.
    for (const Section &section : std::as_const(m_shown))
        delete section.toggle->parentWidget();
    m_shown.clear();
    for (qsizetype i = 0; i < preview.changes.size(); ++i) {
        const TextReplacementChange &change = preview.changes.at(i);
        Section section;
        section.key = change.key();
        for (const TextReplacementEdit &edit : change.edits)
            section.editIDs.append(edit.id());

        auto *box = new QWidget(m_sections);
        box->setObjectName(QStringLiteral("search.review.section"));
        auto *stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(7);
        const QString name = searchSourceTitle(change.source);
        section.toggle = new QCheckBox(box);
        section.toggle->setObjectName(QStringLiteral("search.review.document"));
        section.toggle->setToolTip(plainToolTip(change.source.displayTitle()));
        // The accessible name stays the same while refresh() changes the visible text with the
        // count.
        section.toggle->setAccessibleName(QStringLiteral("Include all matches in ") + name);
        section.toggle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        stack->addWidget(section.toggle);
        section.disclosure = new QToolButton(box);
        section.disclosure->setObjectName(QStringLiteral("search.review.disclosure"));
        section.disclosure->setText(searchReviewDisclosureTitle(change.edits.size()));
        section.disclosure->setCheckable(true);
        section.disclosure->setAutoRaise(true);
        section.disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        section.disclosure->setArrowType(Qt::RightArrow);
        stack->addWidget(section.disclosure);
        section.matches = new QWidget(box);
        auto *matches = new QVBoxLayout(section.matches);
        matches->setContentsMargins(0, 0, 0, 0);
        matches->setSpacing(8);
        section.matches->hide();
        stack->addWidget(section.matches);
        // The last item is the stretch: with two sections in place count() is 3, and the new box
        // goes in at 2.
        m_sectionStack->insertWidget(m_sectionStack->count() - 1, box);

        const QString key = section.key;
        // The document is found by its key, held as a copy; leaving out the edit id addresses all
        // its matches.
        connect(section.toggle, &QCheckBox::toggled, this,
            [this, key](bool on) { setIncluded(on, std::nullopt, key); });
        // The position i stays right because one section is appended per pass and a rebuild
        // deletes the button together with its section. The rows are made before the list becomes
        // visible.
        connect(section.disclosure, &QToolButton::toggled, this, [this, i](bool open) {
            m_shown.at(i).disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            if (open)
                showMatches(i);
            m_shown.at(i).matches->setVisible(open);
        });
        m_shown.append(std::move(section));
    }
}

void SearchReplacementReview::showMatches(qsizetype index)
{
    Section &section = m_shown[index];
    // Filled toggles mean the rows exist from an earlier opening; closing a list only hides them.
    if (!section.editToggles.isEmpty())
        return;
    const std::optional<TextReplacementPreview> &preview = m_model.replacementPreview();
    if (!preview || index >= preview->changes.size())
        return;
    const TextReplacementChange &change = preview->changes.at(index);
    auto *stack = static_cast<QVBoxLayout *>(section.matches->layout());
    for (const TextReplacementEdit &edit : change.edits) {
        // matchRow() hands its checkbox out through this pointer. Appending in edit order lets
        // refresh() pair editToggles.at(e) with edits.at(e).
        QCheckBox *toggle = nullptr;
        stack->addWidget(matchRow(change, edit, toggle, section.matches));
        section.editToggles.append(toggle);
    }
    // New checkboxes start unchecked. This gives them the preview's state with m_updating on, so
    // opening a list changes no choice.
    refresh(*preview);
}

QWidget *SearchReplacementReview::matchRow(const TextReplacementChange &change,
    const TextReplacementEdit &edit, QCheckBox *&toggle, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("search.review.match"));
    auto *stack = new QVBoxLayout(row);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setSpacing(3);
    const QFont mono = monospacedCaption();

    toggle = new QCheckBox(QStringLiteral("Line ") + QString::number(edit.line), row);
    toggle->setObjectName(QStringLiteral("search.review.edit"));
    QFont caption = toggle->font();
    caption.setPointSizeF(caption.pointSizeF() * kSearchCaptionScale);
    toggle->setFont(caption);
    stack->addWidget(toggle);

    // The context lines are taken from the change's text before replacement, at the edit's range.
    const SearchMatchPreview context = SearchMatchPreview::build(
        change.before, edit.range.location, edit.range.length, edit.line);
    for (const SearchContextLine &line : context.lines)
        stack->addWidget(rowText(QStringLiteral("search.review.context"),
            QString::number(line.number) + QStringLiteral("  ") + line.text, 2, QColor(), mono,
            row));

    // Shortening touches the labels only; the edit keeps its full texts.
    const SearchReviewText before = searchReviewText(edit.before);
    const SearchReviewText after = searchReviewText(edit.after);
    stack->addWidget(rowText(QStringLiteral("search.review.before"),
        QStringLiteral("\u2212 ") + before.shown, 4, kRemovedColor, mono, row));
    stack->addWidget(rowText(QStringLiteral("search.review.after"),
        QStringLiteral("+ ") + after.shown, 4, kAddedColor, mono, row));
    if (before.shortened || after.shortened) {
        QLabel *note = searchLabel(QStringLiteral("search.review.shortened"), kSearchCaptionScale,
            SearchTextTone::secondary, row);
        note->setText(
            QStringLiteral("Long replacement shortened here; the complete text will be applied."));
        note->setWordWrap(true);
        stack->addWidget(note);
    }

    // Copies, because change and edit refer into a preview that the next toggle replaces.
    const QString key = change.key();
    const QString id = edit.id();
    connect(
        toggle, &QCheckBox::toggled, this, [this, key, id](bool on) { setIncluded(on, id, key); });
    return row;
}

void SearchReplacementReview::refresh(const TextReplacementPreview &preview)
{
    // setChecked() emits toggled when the state changes; without the flag, setIncluded() would
    // take a redraw for the user's choice and write it back.
    m_updating = true;
    for (qsizetype i = 0; i < m_shown.size() && i < preview.changes.size(); ++i) {
        const Section &section = m_shown.at(i);
        const TextReplacementChange &change = preview.changes.at(i);
        const qsizetype selected = change.selectedCount();
        // Checked when the whole document is selected: 2 of 3 shows an unchecked box beside "2
        // selected matches", and clicking it then asks for all three.
        section.toggle->setChecked(selected == change.edits.size());
        section.toggle->setText(literalButtonText(
            searchReviewDocumentLabel(searchSourceTitle(change.source), selected)));
        // A list that was not opened yet has no toggles, so the loop does nothing for it.
        for (qsizetype e = 0; e < section.editToggles.size() && e < change.edits.size(); ++e)
            section.editToggles.at(e)->setChecked(change.edits.at(e).included);
    }
    const qsizetype total = searchReviewSelectedTotal(preview);
    m_total->setText(searchReviewTotal(total));
    m_apply->setEnabled(total > 0);
    m_updating = false;
}

void SearchReplacementReview::setIncluded(
    bool included, const std::optional<QString> &editID, const QString &key)
{
    if (m_updating)
        return;
    // Works on a copy, so the change reaches the controller through its setter, which publishes
    // it.
    std::optional<TextReplacementPreview> preview = m_model.replacementPreview();
    if (!preview)
        return;
    preview->setIncluded(included, editID, key);
    m_model.setReplacementPreview(preview);
    // An unchanged preview publishes nothing; the toggles still show its state.
    refresh(*m_model.replacementPreview());
}

} // namespace vantrel
