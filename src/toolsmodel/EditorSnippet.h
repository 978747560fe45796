#pragma once

#include "platform/TextRange.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

namespace vantrel {

// The snippet template language: literal text with numbered fields ("$1",
// "${1}", "${1:default}"), a final caret ("$0") and two variables
// ("${SELECTION}", "${FILENAME}"). Backslash escapes "$", "\" and "}".
// Parsing and expansion are pure; every failure is a SnippetError.
struct EditorSnippet
{
    // One piece of a parsed template, in template order.
    struct Part
    {
        enum class Kind {
            text, // literal text, escapes resolved
            stop, // a numbered field, with its own default if it has one
            variable, // "SELECTION" or "FILENAME"
        };

        Kind kind = Kind::text;
        // The literal text, or the variable's name.
        QString text;
        // Field number, 0…99 (stop only).
        int number = 0;
        // The default written at this occurrence (stop only).
        std::optional<QString> defaultText;

        static Part literal(QString text) { return {Kind::text, std::move(text), 0, {}}; }
        static Part stop(int number, std::optional<QString> defaultText = {})
        {
            return {Kind::stop, {}, number, std::move(defaultText)};
        }
        static Part variable(QString name) { return {Kind::variable, std::move(name), 0, {}}; }

        friend bool operator==(const Part &, const Part &) = default;
    };

    // An expanded template. `stops` maps every field number to the ranges of
    // its occurrences in `text`, in template order; field 0 always has exactly
    // one range, the final caret.
    struct Expansion
    {
        QString text;
        QMap<int, QList<TextRange>> stops;

        friend bool operator==(const Expansion &, const Expansion &) = default;
    };

    // Limits: the template in UTF-8 bytes, numbered occurrences ($0 and
    // repeats count, variables do not), the expansion in UTF-16 units.
    static constexpr qsizetype maximumTemplateBytes = 65536;
    static constexpr int maximumOccurrences = 256;
    static constexpr qsizetype maximumExpandedLength = 262144;
    static constexpr int maximumFieldNumber = 99;

    // Splits a template into parts, checking its size, its placeholder syntax,
    // the occurrence count and that repeated fields agree on their default.
    // Errors name the first offending placeholder.
    static QList<Part> parse(QStringView snippetTemplate);
};

// Parses `snippetTemplate` and expands it: "${SELECTION}" becomes `selection`
// and "${FILENAME}" `fileName`, unchanged; each field occurrence shows the
// default that any occurrence of its number carries. Fails with SnippetError
// (and no partial result) on a bad template or an expansion over the limit.
EditorSnippet::Expansion expandSnippet(
    QStringView snippetTemplate, QStringView selection, QStringView fileName);

} // namespace vantrel
