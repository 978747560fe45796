#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QLabel;

namespace vantrel {

// The support window's content: the version, the maker, a segmented choice
// of the support documents and the chosen document's text, and a link that
// writes to support. Each document is a UTF-8 text resource named after it
// with the extension "txt"; one that is missing or not UTF-8 shows a line
// that asks to write to support instead.
class CommercialSupportView : public QWidget
{
    Q_OBJECT

public:
    static inline const char *kResourceFolder = ":/support";

    explicit CommercialSupportView(QStringList documents,
        QString resourceFolder = QString::fromLatin1(kResourceFolder), QWidget *parent = nullptr);

    const QString &selected() const { return m_selected; }
    void setSelected(const QString &document);
    // The text shown for a document: its resource, or the fallback line.
    QString documentText(const QString &document) const;

    static QString fallbackText();

private:
    QStringList m_documents;
    QString m_folder;
    QString m_selected;
    QButtonGroup *m_picker;
    QLabel *m_text;
};

} // namespace vantrel
