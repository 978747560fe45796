/*
 * Shows a support window with the version, a row of buttons that choose a document, the document's
 * text and a mail link. The buttons and setSelected drive each other: checking a button calls
 * setSelected, which checks the matching button if needed and loads the text. Each document name
 * serves as button label, object name part and file name in the resource folder. A file that
 * cannot be read or decoded is replaced by a text telling the reader to write to support.
 */
#include "app/CommercialSupportView.h"

#include "platform/AppInfo.h"

#include <QButtonGroup>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Shared by the fallback text and the contact link, so both give the same address.
const char *const kSupportAddress = "support@halvorsett.com";

} // namespace

QString CommercialSupportView::fallbackText()
{
    return QStringLiteral("This document could not be shown. Please write to %1 and we will "
                          "send it to you.")
        .arg(QString::fromLatin1(kSupportAddress));
}

CommercialSupportView::CommercialSupportView(
    QStringList documents, QString resourceFolder, QWidget *parent)
    : QWidget(parent)
    , m_documents(std::move(documents))
    , m_folder(std::move(resourceFolder))
    , m_picker(new QButtonGroup(this))
    , m_text(new QLabel)
{
    setObjectName(QStringLiteral("support"));
    setMinimumSize(520, 450);
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(16);
    stack->setContentsMargins(24, 24, 24, 24);

    auto *heading = new QLabel(
        QStringLiteral("Vantrel ") + AppInfo::string(QString::fromLatin1(AppInfo::kShortVersion)));
    heading->setObjectName(QStringLiteral("support.heading"));
    QFont font = heading->font();
    // Scaled from the default font, so a 10 point font gives a 14 point heading.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading->setFont(font);
    stack->addWidget(heading);

    auto *maker = new QLabel(QStringLiteral("Made by Halvorsett"));
    maker->setObjectName(QStringLiteral("support.maker"));
    maker->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(maker);

    // A segmented control: one checkable button per document, side by side.
    auto *pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(0);
    auto *pickerLabel = new QLabel(QStringLiteral("Document"));
    pickerRow->addWidget(pickerLabel);
    pickerRow->addSpacing(8);
    // Checking one button unchecks the one before it, so at most one document is chosen.
    m_picker->setExclusive(true);
    for (const QString &document : std::as_const(m_documents)) {
        auto *segment = new QPushButton(document);
        segment->setObjectName(QStringLiteral("support.document.") + document);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        m_picker->addButton(segment);
        pickerRow->addWidget(segment);
        // toggled also fires for the button being unchecked, so one switch brings two signals and
        // only the checked one may act. Unlike clicked, it also fires when code checks a button.
        connect(segment, &QPushButton::toggled, this, [this, document](bool checked) {
            if (checked)
                setSelected(document);
        });
    }
    pickerRow->addStretch(1);
    stack->addLayout(pickerRow);

    m_text->setObjectName(QStringLiteral("support.text"));
    // The document is shown as written, even where its text looks like markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setContentsMargins(8, 8, 8, 8);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("support.scroll"));
    // Lets the label follow the width of the scroll area, so that its lines wrap instead of
    // running off to the side.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(m_text);
    stack->addWidget(scroll, 1);

    auto *contact = new QLabel(QStringLiteral("<a href=\"mailto:%1\">Write to Vantrel support</a>")
                                   .arg(QString::fromLatin1(kSupportAddress)));
    contact->setObjectName(QStringLiteral("support.contact"));
    contact->setTextFormat(Qt::RichText);
    contact->setOpenExternalLinks(true);
    stack->addWidget(contact);

    // Must come last, as it needs the buttons and their connections. With no documents, nothing is
    // checked and the text stays empty.
    if (!m_documents.isEmpty())
        setSelected(m_documents.first());
}

// A name without a button is still stored and looked up, but no button changes.
void CommercialSupportView::setSelected(const QString &document)
{
    m_selected = document;
    for (QAbstractButton *segment : m_picker->buttons()) {
        if (segment->text() == document && !segment->isChecked())
            segment->setChecked(true);
    }
    // Read each time the choice changes, as the text may be replaced.
    m_text->setText(documentText(document));
}

QString CommercialSupportView::documentText(const QString &document) const
{
    QFile file(m_folder + u'/' + document + QStringLiteral(".txt"));
    // Covers a missing file as well as one that may not be read. An empty file is not an error and
    // gives an empty text.
    if (!file.open(QIODevice::ReadOnly))
        return fallbackText();
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // Two separate failures: bytes that are not valid UTF-8, and a read that broke off, after
    // which readAll still returns what it had. Part of a document is not shown.
    if (decoder.hasError() || file.error() != QFileDevice::NoError)
        return fallbackText();
    return text;
}

} // namespace vantrel
