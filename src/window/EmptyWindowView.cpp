/*
 * Centres a message and two buttons between equal stretches and passes the clicks on, one to the
 * application and one to the window's model. The click handlers hold references to both objects,
 * so both must outlive the view.
 */
#include "window/EmptyWindowView.h"

#include "window/RecoveryWindowModel.h"
#include "window/WindowApplication.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

EmptyWindowView::EmptyWindowView(
    RecoveryWindowModel &model, WindowApplication &application, QWidget *parent)
    : QWidget(parent)
    , m_newDocument(new QPushButton(QStringLiteral("New Document"), this))
    , m_openLibrary(new QPushButton(QStringLiteral("Open Library"), this))
{
    setObjectName(QStringLiteral("window.empty"));
    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addStretch(1);

    auto *message = new QLabel(QStringLiteral("Ready when you are"), this);
    QFont titleFont = message->font();
    // Scaled from the label's own font, so the title follows the user's font size.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    message->setFont(titleFont);
    column->addWidget(message, 0, Qt::AlignHCenter);

    m_newDocument->setObjectName(QStringLiteral("window.empty.newDocument"));
    m_openLibrary->setObjectName(QStringLiteral("window.empty.openLibrary"));
    column->addWidget(m_newDocument, 0, Qt::AlignHCenter);
    column->addWidget(m_openLibrary, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // The current window's record is looked up at the click, not when the view is built.
    connect(m_newDocument, &QPushButton::clicked, this,
        [&application] { application.openNewWindow(application.currentWindowRecord()); });
    connect(
        m_openLibrary, &QPushButton::clicked, this, [&model] { model.setLibraryVisible(true); });
    // Read once, at construction.
    m_openLibrary->setEnabled(application.showsLibrarySidebar());
}

} // namespace vantrel
