/*
 * Pins down how an editor language is stored by name and chosen for a document. One test walks the
 * list of languages and sends each name through the lookup and back; the other feeds a table of
 * paths and first lines to the detection. Both tests compare exact results, so adding, renaming or
 * reordering a language means changing the expected list too.
 */
#include "text/EditorLanguage.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace vantrel;

TEST(EditorLanguage, DisplayNamesAreTheStoredForm)
{
    const QStringList expected = {"Plain Text", "Markdown", "Python", "Swift", "JavaScript", "JSON",
        "HTML", "CSS", "Shell", "YAML", "SQL", "C / C++", "Rust"};
    QStringList names;
    int ordinal = 0;
    for (EditorLanguage language : EditorLanguage::allCases()) {
        // The list order must match the underlying values, counted from 0: Plain Text is 0 and C /
        // C++ is 11. A language inserted in only one of the two orders fails here.
        EXPECT_EQ(int(language.value()), ordinal++);
        names << language.rawValue();
        EXPECT_EQ(EditorLanguage::fromRawValue(language.rawValue()), language);
    }
    EXPECT_EQ(names, expected);

    // Near misses must not resolve: the lookup ignores neither case nor blanks, so a stored name
    // has to match to the letter.
    for (const char *other : {"json", "Plain text", " JSON", "C/C++", "", "Markdown "})
        EXPECT_FALSE(EditorLanguage::fromRawValue(QString::fromUtf8(other))) << other;
    EXPECT_EQ(EditorLanguage::fromRawValue(u"C / C++"), EditorLanguage::c);
}

TEST(EditorLanguage, DetectsByExtensionThenInterpreterLine)
{
    struct Case
    {
        std::optional<QString> path;
        const char *firstLine;
        EditorLanguage expected;
    };
    // Extensions match in any case, but the interpreter line is case-sensitive and must begin with
    // "#!" at its first character. In "#!/usr/bin/env node --python" both words occur and python
    // wins, so the order of those checks matters.
    const Case cases[] = {
        {"README.MD", "", EditorLanguage::markdown},
        {"notes.Markdown", "", EditorLanguage::markdown},
        {"/a/b/a.PY", "", EditorLanguage::python},
        {"a.Py", "", EditorLanguage::python},
        {"a.pyw", "", EditorLanguage::python},
        {"a.pyc", "", EditorLanguage::plain},
        {"a.pyc", "#!/usr/bin/env python3", EditorLanguage::python},
        {"config.toml", "", EditorLanguage::yaml},
        {"icon.svg", "", EditorLanguage::html},
        {"feed.xml", "", EditorLanguage::html},
        {"main.go", "", EditorLanguage::c},
        {"App.java", "", EditorLanguage::c},
        {"lib.rs", "", EditorLanguage::rust},
        {"types.d.ts", "", EditorLanguage::javascript},
        {"a/b.tar.gz", "", EditorLanguage::plain},
        {"style.scss", "", EditorLanguage::css},
        {"data.jsonc", "", EditorLanguage::json},
        {"q.sql", "", EditorLanguage::sql},
        {"x.swift", "", EditorLanguage::swift},
        {"run.zsh", "", EditorLanguage::shell},
        {"notes.txt", "", EditorLanguage::plain},
        // The extension always wins over the first line.
        {"run.js", "#!/usr/bin/env python3", EditorLanguage::javascript},
        // Without a known extension the interpreter line decides.
        {"Makefile", "#!/usr/bin/make -f", EditorLanguage::plain},
        {"Makefile", "#!/bin/sh", EditorLanguage::shell},
        {"tool", "#!/bin/bash", EditorLanguage::shell},
        {"tool", "#!/bin/zsh", EditorLanguage::shell},
        {"tool", "#! /usr/bin/env node", EditorLanguage::javascript},
        {"tool", "#!/usr/bin/env node --python", EditorLanguage::python},
        {"tool", " #!/bin/sh", EditorLanguage::plain},
        {"tool", "#!", EditorLanguage::plain},
        {"tool", "#!/usr/bin/Python", EditorLanguage::plain},
        {".bashrc", "", EditorLanguage::plain},
        {"dir.md/", "", EditorLanguage::markdown},
        {"file.", "", EditorLanguage::plain},
        {std::nullopt, "", EditorLanguage::plain},
        {std::nullopt, "#!/usr/bin/env python", EditorLanguage::python},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EditorLanguage::detect(c.path, QString::fromUtf8(c.firstLine)), c.expected)
            << c.path.value_or("<none>").toStdString() << " | " << c.firstLine;
    }
}
