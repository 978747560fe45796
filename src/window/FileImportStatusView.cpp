/*
 * Shows a file import as a one-line banner and lists its failures in a popup. State arrives as
 * whole FileImportProgress values: setProgress stores one and refresh derives the bar, the text
 * and the visible buttons from it. Cancel and Dismiss only call the registry; the banner itself
 * changes when the next progress value is set. The popup is built from the failures known when it
 * opens.
 */
#include "window/FileImportStatusView.h"

#include "platform/widgets/ThemedIcon.h"
#include "ui/TextStyle.h"
#include "registry/DocumentRegistry.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

constexpr int kDetailsWidth = 380;
constexpr int kDetailsHeight = 240;

QPushButton *makeBorderless(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// The failures, one entry each: the file's name over its reason, both
// selectable. It closes like a popover, by a click outside it.
class ImportFailuresPopover : public QWidget
{
public:
    ImportFailuresPopover(const QList<FileImportFailure> &failures, QWidget *anchor)
        : QWidget(anchor, Qt::Popup)
    {
        setObjectName(QStringLiteral("import.details"));
        // Closing destroys the popup, so each opening builds a new one and the owner must hold it
        // through a pointer that notices, as the QPointer m_details does.
        setAttribute(Qt::WA_DeleteOnClose);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(this);
        scroll->setFixedSize(kDetailsWidth, kDetailsHeight);
        // Lets the column take the width of the viewport, so long messages wrap instead of running
        // out sideways.
        scroll->setWidgetResizable(true);
        // Has no parent yet; setWidget below hands it to the scroll area, which then owns it.
        auto *column = new QWidget;
        auto *entries = new QVBoxLayout(column);
        entries->setSpacing(10);
        for (const FileImportFailure &failure : failures) {
            auto *name = new QLabel(failure.filename, column);
            // QLabel would otherwise guess the format: a file named "<b>a</b>.txt" has to appear
            // letter by letter, not as bold text.
            name->setTextFormat(Qt::PlainText);
            QFont medium = name->font();
            medium.setWeight(QFont::Medium);
            name->setFont(medium);
            auto *message = new QLabel(failure.message, column);
            message->setTextFormat(Qt::PlainText);
            message->setWordWrap(true);
            QPalette secondary = message->palette();
            secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
            message->setPalette(secondary);
            for (QLabel *label : {name, message})
                label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            auto *entry = new QVBoxLayout;
            entry->setSpacing(2);
            entry->addWidget(name);
            entry->addWidget(message);
            entries->addLayout(entry);
        }
        // Takes up the spare height, so that a few entries stay together at the top.
        entries->addStretch(1);
        scroll->setWidget(column);
        outer->addWidget(scroll);
    }
};

} // namespace

FileImportStatusView::FileImportStatusView(
    DocumentRegistry &registry, FileImportProgress progress, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_progress(std::move(progress))
    , m_bar(new QProgressBar(this))
    , m_status(new QLabel(this))
    , m_detailsButton(makeBorderless(QStringLiteral("Details"), this))
    , m_cancel(makeBorderless(QStringLiteral("Cancel"), this))
    , m_dismiss(new QToolButton(this))
{
    setObjectName(QStringLiteral("import.banner"));
    m_bar->setObjectName(QStringLiteral("import.progress"));
    m_bar->setFixedWidth(90);
    m_bar->setTextVisible(false);
    m_bar->setAccessibleName(QStringLiteral("Files opened"));
    m_status->setObjectName(QStringLiteral("import.status"));
    m_status->setTextFormat(Qt::PlainText);
    QFont caption = captionFont(m_status->font());
    m_status->setFont(caption);
    m_detailsButton->setObjectName(QStringLiteral("import.detailsButton"));
    m_cancel->setObjectName(QStringLiteral("import.cancel"));
    m_cancel->setToolTip(QStringLiteral("Stop opening more files. Files already opened are kept."));
    m_dismiss->setObjectName(QStringLiteral("import.dismiss"));
    m_dismiss->setAutoRaise(true);
    m_dismiss->setIcon(
        themedIcon(QStringLiteral("window-close"), QStyle::SP_TitleBarCloseButton, this));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss import status"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(10);
    row->addWidget(m_bar, 0, Qt::AlignVCenter);
    row->addWidget(m_status, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_detailsButton, 0, Qt::AlignVCenter);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addWidget(m_dismiss, 0, Qt::AlignVCenter);

    connect(m_detailsButton, &QPushButton::clicked, this, [this] { setShowsErrors(true); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_registry.cancelFileImport(); });
    connect(m_dismiss, &QToolButton::clicked, this, [this] { m_registry.dismissFileImport(); });
    // The first progress value came through the constructor, so the widgets have to be set from it
    // here.
    refresh();
}

void FileImportStatusView::setProgress(const FileImportProgress &progress)
{
    // An equal value changes nothing on screen, so the widgets are left alone.
    if (progress == m_progress)
        return;
    m_progress = progress;
    refresh();
}

void FileImportStatusView::setShowsErrors(bool shows)
{
    // Goes by whether the popup is visible, so one the user closed by clicking outside counts as
    // hidden and can be opened again.
    if (shows == showsErrors())
        return;
    if (!shows) {
        m_details->close();
        return;
    }
    // A closed popup may still be waiting for its deferred deletion. It goes now, before m_details
    // takes the new one; with none left the pointer is null and delete does nothing.
    delete m_details.data();
    auto *popover = new ImportFailuresPopover(m_progress.failures, this);
    m_details = popover;
    // Sized before it is placed, as the position depends on its width: for a button 70 wide and 26
    // high and a popup 380 wide, the offset is (-310, 26), which lines up the right edges.
    popover->adjustSize();
    // Under the button, its trailing edge with the button's.
    popover->move(m_detailsButton->mapToGlobal(
        QPoint(m_detailsButton->width() - popover->width(), m_detailsButton->height())));
    popover->show();
}

void FileImportStatusView::refresh()
{
    const FileImportProgress &p = m_progress;
    m_bar->setVisible(p.running);
    // The maximum is at least 1 because QProgressBar turns a range of 0 to 0 into a busy
    // indicator. An import with a total of 0 shows an empty bar instead.
    m_bar->setRange(0, int(p.total < 1 ? 1 : p.total));
    // Capped at the maximum, since QProgressBar ignores a value outside its range: 5 processed of
    // 3 is shown as 3.
    m_bar->setValue(int(std::min(p.processed, p.total < 1 ? qsizetype(1) : p.total)));
    m_status->setText(p.statusText());
    // Failures can be looked at while the import still runs.
    m_detailsButton->setVisible(!p.failures.isEmpty());
    m_cancel->setVisible(p.running);
    // After a cancel the button stays visible but disabled until the import stops running; then
    // Dismiss takes its place.
    m_cancel->setEnabled(!p.cancelled);
    m_dismiss->setVisible(!p.running);
}

} // namespace vantrel
