#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace vantrel {

// The editor language of a document: it picks the highlighting, structure
// and title rules, and is stored with the document by its display name.
class EditorLanguage
{
public:
    // In list order; the order is also each case's ordinal.
    enum Case : quint8 {
        plain,
        markdown,
        python,
        swift,
        javascript,
        json,
        html,
        css,
        shell,
        yaml,
        sql,
        c,
        rust,
    };
    static constexpr int caseCount = 13;

    constexpr EditorLanguage(Case value = plain)
        : m_case(value)
    { }
    constexpr operator Case() const { return m_case; }
    constexpr Case value() const { return m_case; }

    // The display name, which is also the stored form ("Plain Text", "C / C++").
    QString rawValue() const;
    // The language whose display name equals `name` exactly (case-sensitive,
    // untrimmed); none for any other string.
    static std::optional<EditorLanguage> fromRawValue(QStringView name);
    // The extension a file of this language gets by default, without the dot.
    QString fileExtension() const;

    // Every language, in list order.
    static const std::array<EditorLanguage, caseCount> &allCases();

    // The language for an optional file path and the first line of the text
    // (callers pass the first line of at most the first 256 units, or an empty
    // string when only the path is known). The path's extension decides first;
    // otherwise an interpreter line ("#!") may; otherwise Plain Text.
    static EditorLanguage detect(const std::optional<QString> &path, QStringView content);

private:
    Case m_case;
};

// The extension of a path's last component as a file URL reports it: the
// text after its last dot; empty when there is no dot, when the dot ends the
// name, or when the name starts with its only dot (".bashrc").
QString pathExtension(QStringView path);

} // namespace vantrel
