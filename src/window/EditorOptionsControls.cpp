/*
 * Builds the language, encoding and indentation controls and keeps them in step with the buffer
 * and the shared preferences. A choice is written to one of those two, and refresh reads both back
 * into the labels, so the widgets are never the source of a setting. The wide menus and the
 * compact one are filled just before they open, through the same fill functions. The language
 * combo box also serves the compact form: its items and current index are copied into the submenu
 * even while it is hidden.
 */
#include "window/EditorOptionsControls.h"

#include "platform/widgets/ThemedIcon.h"
#include "editor/EditingPreferences.h"
#include "registry/RecoveryBuffer.h"
#include "text/EditorLanguage.h"
#include "window/WindowStyle.h"

#include <QActionGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QStyle>
#include <QToolButton>

namespace vantrel {

namespace {

const RecoveryEncoding kEncodings[] = {RecoveryEncoding::utf8, RecoveryEncoding::utf8BOM,
    RecoveryEncoding::utf16LE, RecoveryEncoding::utf16BE};
const int kWidths[] = {2, 4, 8};

// The button takes focus by Tab only, so that a click on it does not pull the focus out of the
// text.
QToolButton *makeMenuButton(const QString &name, const QString &help, QMenu *menu, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(help);
    button->setAutoRaise(true);
    attachPopupMenu(*button, *menu);
    button->setFocusPolicy(Qt::TabFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace

EditorOptionsControls::EditorOptionsControls(std::shared_ptr<RecoveryBuffer> buffer,
    EditingPreferences &preferences, std::function<void()> showSettings, QWidget *parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_showSettings(std::move(showSettings))
    , m_language(new QComboBox(this))
    , m_encodingMenu(new QMenu(this))
    , m_indentationMenu(new QMenu(this))
    , m_compactMenu(new QMenu(this))
{
    setObjectName(QStringLiteral("editor.optionsControls"));
    m_language->setObjectName(QStringLiteral("editor.language"));
    m_language->setAccessibleName(QStringLiteral("Language"));
    m_language->setToolTip(QStringLiteral("Syntax language"));
    m_language->setFixedWidth(155);
    m_language->setFocusPolicy(Qt::TabFocus);
    // Item 0 is the automatic choice; refresh gives it its text. The languages therefore start at
    // index 1, an offset that refresh and chooseLanguage both rely on.
    m_language->addItem(QString());
    for (const EditorLanguage &language : EditorLanguage::allCases())
        m_language->addItem(language.rawValue());
    // One more than the languages, for the automatic item, so that the list needs no scrolling.
    m_language->setMaxVisibleItems(EditorLanguage::caseCount + 1);
    // `activated` reports only the user's choices. The setCurrentIndex in refresh does not raise
    // it, so showing a language never writes it back to the buffer.
    connect(m_language, &QComboBox::activated, this, &EditorOptionsControls::chooseLanguage);

    m_encoding = makeMenuButton(QStringLiteral("editor.encoding"),
        QStringLiteral("Encoding used by Save"), m_encodingMenu, this);
    connect(
        m_encodingMenu, &QMenu::aboutToShow, this, [this] { fillEncodingMenu(m_encodingMenu); });
    m_indentation = makeMenuButton(QStringLiteral("editor.indentation"),
        QStringLiteral("Indentation for new edits"), m_indentationMenu, this);
    connect(m_indentationMenu, &QMenu::aboutToShow, this,
        [this] { fillIndentationMenu(m_indentationMenu); });
    m_compactButton = makeMenuButton(QStringLiteral("editor.options"),
        QStringLiteral("Language, encoding and indentation"), m_compactMenu, this);
    m_compactButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Reversed direction puts the icon after the text.
    m_compactButton->setLayoutDirection(Qt::RightToLeft);
    m_compactButton->setIcon(
        themedIcon(QStringLiteral("configure"), QStyle::SP_FileDialogDetailedView, this));
    m_compactButton->setAccessibleName(QStringLiteral("editor.options"));
    connect(m_compactMenu, &QMenu::aboutToShow, this, [this] { fillCompactMenu(); });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_language);
    row->addWidget(m_encoding);
    row->addWidget(m_indentation);
    row->addWidget(m_compactButton);

    // Every window's controls follow a change made in any of them.
    connect(
        &m_preferences, &EditingPreferences::optionsChanged, this, &EditorOptionsControls::refresh);
    // These come last because they reach m_encoding, m_indentation and m_compactButton, which hold
    // no valid pointer until the lines above have created them.
    setBuffer(std::move(buffer));
    setCompact(false);
}

EditorOptionsControls::~EditorOptionsControls()
{
    // Stops the buffer's signals before the members are destroyed; QObject's own cleanup would
    // come only after that.
    disconnect(m_bufferConnection);
}

void EditorOptionsControls::setBuffer(std::shared_ptr<RecoveryBuffer> buffer)
{
    // The former buffer may live on elsewhere; without this its edits would still refresh these
    // controls.
    disconnect(m_bufferConnection);
    m_buffer = std::move(buffer);
    // Language and encoding changes arrive as edits of the buffer.
    if (m_buffer)
        m_bufferConnection
            = connect(m_buffer.get(), &RecoveryBuffer::willChange, this, [this] { refresh(); });
    refresh();
}

// Exactly one form is visible after this call: the three controls or the single button.
void EditorOptionsControls::setCompact(bool compact)
{
    m_compact = compact;
    m_language->setVisible(!compact);
    m_encoding->setVisible(!compact);
    m_indentation->setVisible(!compact);
    m_compactButton->setVisible(compact);
}

QString EditorOptionsControls::languageChoiceTitle() const
{
    return m_language->currentText();
}

QString EditorOptionsControls::encodingTitle() const
{
    return m_buffer ? m_buffer->record().encoding.name() : QString();
}

// Tabs with a width of 4 read "Tabs: 4". The width is shown in both modes.
QString EditorOptionsControls::indentationTitle() const
{
    const EditorOptions &options = m_preferences.options();
    return (options.useTabs ? QStringLiteral("Tabs: ") : QStringLiteral("Spaces: "))
        + QString::number(options.indentWidth);
}

void EditorOptionsControls::refresh()
{
    // Without a buffer the texts shown last stay. The flag turns away a nested call, should an
    // update below lead back here.
    if (!m_buffer || m_refreshing)
        return;
    m_refreshing = true;
    const EditorLanguage inEffect = m_buffer->language();
    m_language->setItemText(0, QStringLiteral("Auto: ") + inEffect.rawValue());
    const std::optional<QString> &stored = m_buffer->record().languageName;
    const std::optional<EditorLanguage> chosen
        = stored ? EditorLanguage::fromRawValue(*stored) : std::nullopt;
    // A missing name and one that matches no language both select item 0. Otherwise the value is
    // shifted past the automatic item: value 3 selects index 4. This needs value() to be the
    // language's position in allCases().
    m_language->setCurrentIndex(chosen ? int(chosen->value()) + 1 : 0);
    m_encoding->setText(menuItemText(encodingTitle()));
    m_indentation->setText(indentationTitle());
    m_compactButton->setText(menuItemText(inEffect.rawValue()));
    m_refreshing = false;
}

void EditorOptionsControls::chooseLanguage(int index)
{
    if (!m_buffer || index < 0)
        return;
    // The reverse of the shift in refresh: index 4 stores allCases().at(3), while index 0 stores
    // no language and so returns to the automatic choice.
    m_buffer->setLanguage(index == 0
            ? std::nullopt
            : std::optional<EditorLanguage>(EditorLanguage::allCases().at(index - 1)));
    // Brings the combo box into line as well when the choice came from the compact menu.
    refresh();
}

void EditorOptionsControls::fillLanguageMenu(QMenu *menu)
{
    menu->clear();
    // The group makes the checkable entries exclusive, so just one carries the mark.
    auto *group = new QActionGroup(menu);
    for (int index = 0; index < m_language->count(); ++index) {
        QAction *choice = menu->addAction(menuItemText(m_language->itemText(index)));
        choice->setCheckable(true);
        choice->setChecked(index == m_language->currentIndex());
        group->addAction(choice);
        // The position in the menu equals the position in the combo box, so chooseLanguage serves
        // both.
        connect(choice, &QAction::triggered, this, [this, index] { chooseLanguage(index); });
    }
}

void EditorOptionsControls::fillEncodingMenu(QMenu *menu)
{
    menu->clear();
    // Choosing the current encoding counts too: the next Save writes it.
    for (const RecoveryEncoding encoding : kEncodings) {
        connect(menu->addAction(encoding.name()), &QAction::triggered, this, [this, encoding] {
            // Tested when the entry is chosen, not when the menu is filled, as setBuffer may have
            // run in between. The encoding then goes to the buffer held at that moment.
            if (m_buffer)
                m_buffer->setEncoding(encoding);
            refresh();
        });
    }
}

// Each entry passes a function that alters one field, so switching to tabs keeps the width and a
// new width keeps the tab mode. The labels follow through optionsChanged, connected in the
// constructor, which is why no entry calls refresh.
void EditorOptionsControls::fillIndentationMenu(QMenu *menu)
{
    menu->clear();
    // Each stores the options and tells every editor, also for the value
    // already set.
    connect(menu->addAction(QStringLiteral("Use Spaces")), &QAction::triggered, this,
        [this] { m_preferences.change([](EditorOptions &o) { o.useTabs = false; }); });
    connect(menu->addAction(QStringLiteral("Use Tabs")), &QAction::triggered, this,
        [this] { m_preferences.change([](EditorOptions &o) { o.useTabs = true; }); });
    menu->addSeparator();
    for (const int width : kWidths) {
        connect(menu->addAction(QStringLiteral("Width %1").arg(width)), &QAction::triggered, this,
            [this, width] {
                m_preferences.change([width](EditorOptions &o) { o.indentWidth = width; });
            });
    }
    QAction *settings = menu->addAction(QStringLiteral("Editor Settings…"));
    settings->setEnabled(bool(m_showSettings));
    connect(settings, &QAction::triggered, this, [this] {
        // Calling an empty std::function would throw, hence the test besides the disabled entry.
        if (m_showSettings)
            m_showSettings();
    });
}

// Rebuilt at every opening because two of the submenu titles are themselves values: the current
// encoding and indentation.
void EditorOptionsControls::fillCompactMenu()
{
    m_compactMenu->clear();
    fillLanguageMenu(m_compactMenu->addMenu(QStringLiteral("Language")));
    QMenu *encoding = m_compactMenu->addMenu(menuItemText(encodingTitle()));
    encoding->setToolTip(m_encoding->toolTip());
    fillEncodingMenu(encoding);
    QMenu *indentation = m_compactMenu->addMenu(indentationTitle());
    indentation->setToolTip(m_indentation->toolTip());
    fillIndentationMenu(indentation);
    // QMenu shows no tool tips for its entries unless this is set.
    m_compactMenu->setToolTipsVisible(true);
}

} // namespace vantrel
