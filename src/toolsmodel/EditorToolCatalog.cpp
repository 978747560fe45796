#include "toolsmodel/EditorToolCatalog.h"

#include "platform/DurableFile.h"
#include "platform/FileError.h"
#include "platform/Json.h"
#include "platform/Uuid.h"
#include "toolsmodel/EditorToolValidation.h"
#include "toolsmodel/SnippetError.h"

#include <QDir>

namespace vantrel {

namespace {

[[noreturn]] void failTooLarge()
{
    throw SnippetError::invalid(QStringLiteral("The tools catalog exceeds 4 MiB."));
}

[[noreturn]] void failFileAccess(const QString &path, const QString &reason)
{
    throw MessageError(QStringLiteral("The file “%1” could not be read: %2.")
                           .arg(QDir::toNativeSeparators(path), reason));
}

// What the reader's detail says of a value, as a clause: "is missing", "has
// the unknown value "x"", "should be a string, not an integer".
QString describedDetail(const QString &detail)
{
    if (detail == u"missing required key")
        return QStringLiteral("is missing");
    if (detail.startsWith(u"unknown value "))
        return QStringLiteral("has the ") + detail;
    if (detail.startsWith(u"expected ")) {
        QString clause = QStringLiteral("should be ") + detail.mid(9);
        return clause.replace(QStringLiteral(", found "), QStringLiteral(", not "));
    }
    return detail;
}

// The reader's error in words a person reads: the tool by its place in the
// file, counted from 1, and the member by its name ("Tool 1: "kind" has the
// unknown value "command"."), never the reader's record and key path.
JsonError catalogReadingError(const JsonError &error)
{
    const QString clause = describedDetail(error.detail());
    const QString &path = error.path();
    QString words;
    // "tools[N]" or "tools[N].member": a tool's own value.
    const qsizetype close = path.indexOf(u']');
    bool isIndex = false;
    const qsizetype index
        = path.startsWith(u"tools[") && close > 6 ? path.mid(6, close - 6).toLongLong(&isIndex) : 0;
    const QStringView after = close >= 0 ? QStringView(path).mid(close + 1) : QStringView();
    if (isIndex && (after.isEmpty() || (after.startsWith(u'.') && !after.contains(u'[')))) {
        words = QStringLiteral("Tool %1").arg(index + 1);
        if (after.isEmpty())
            words += u' ' + clause;
        else
            words += QStringLiteral(": “%1” ").arg(after.mid(1)) + clause;
    } else if (path.isEmpty()) {
        words = QStringLiteral("The tools file ") + clause;
    } else {
        words = QStringLiteral("The tools file’s “%1” ").arg(path) + clause;
    }
    return JsonError(words + u'.');
}

} // namespace

QByteArray EditorToolCatalog::encode(qint64 version, const QList<EditorTool> &tools)
{
    QByteArray data;
    encode(version, tools, data);
    return data;
}

void EditorToolCatalog::encode(qint64 version, const QList<EditorTool> &tools, QByteArray &out,
    const QList<EditorTool> &checked)
{
    validateToolCatalog(version, tools, checked);
    JsonObject object;
    object.insert(QStringLiteral("tools"), encodeJson(tools));
    object.insert(QStringLiteral("version"), JsonValue(version));
    writeJson(
        JsonValue(std::move(object)), out, JsonWriteOptions {.sortedKeys = true, .pretty = true});
    if (out.size() > maximumEncodedSize) {
        out.clear();
        failTooLarge();
    }
}

EditorToolCatalog EditorToolCatalog::decode(QByteArrayView data)
{
    if (data.size() > maximumEncodedSize)
        failTooLarge();
    const JsonValue root = parseJson(data);
    EditorToolCatalog catalog;
    try {
        const JsonObjectReader reader(root, "EditorToolCatalog");
        catalog.version = reader.required<qint64>("version");
        catalog.tools = reader.required<QList<EditorTool>>("tools");
    } catch (const JsonError &error) {
        throw catalogReadingError(error);
    }
    validateToolCatalog(catalog.version, catalog.tools);
    return catalog;
}

EditorToolCatalog EditorToolCatalog::read(const QString &path)
{
    // Opening never waits (a pipe without a writer would hold the caller for
    // ever) and only a regular file is read; the last link is followed. The
    // descriptor is closed on every path, an error on closing ignored.
    const int fd = DurableFile::openForBoundedRead(path, true);
    if (fd < 0)
        throw FileError::fromErrno(FileError::Operation::read, path);
    // At most one byte more than the limit is read: enough to recognise an
    // oversized file without reading it whole.
    DurableFile::BoundedRead result
        = DurableFile::readOpenedRegularFile(fd, path, maximumEncodedSize, {}, false);
    switch (result.outcome) {
    case DurableFile::BoundedRead::Outcome::read:
        return decode(result.bytes);
    case DurableFile::BoundedRead::Outcome::tooLarge:
        failTooLarge();
    case DurableFile::BoundedRead::Outcome::folder:
        failFileAccess(path, QStringLiteral("it is a folder"));
    case DurableFile::BoundedRead::Outcome::notRegular:
    case DurableFile::BoundedRead::Outcome::stopped:
        break;
    }
    failFileAccess(path, QStringLiteral("it is not a regular file"));
}

QList<EditorTool> defaultEditorTools()
{
    static const QList<EditorTool> tools = [] {
        const QString all = QStringLiteral("All");
        auto snippet = [&](QString name, QString language, QString trigger, QString body) {
            return EditorTool {newUuid(), EditorToolKind::snippet, std::move(name),
                std::move(language), std::move(trigger), std::move(body),
                EditorCommandInput::selectionOrDocument, EditorCommandOutput::replace};
        };
        auto command = [&](QString name, QString body, EditorCommandOutput output) {
            return EditorTool {newUuid(), EditorToolKind::command, std::move(name), all, QString(),
                std::move(body), EditorCommandInput::selectionOrDocument, output};
        };
        return QList<EditorTool> {
            snippet(QStringLiteral("Python function"), QStringLiteral("Python"),
                QStringLiteral("pydef"),
                QStringLiteral("def ${1:name}(${2:args}):\n"
                               "    ${3:pass}\n"
                               "$0")),
            snippet(QStringLiteral("Markdown link"), QStringLiteral("Markdown"),
                QStringLiteral("mdlink"),
                QStringLiteral("[${1:text}](${2:https://example.com})$0")),
            snippet(QStringLiteral("Meeting notes"), all, QStringLiteral("meeting"),
                QStringLiteral("# ${1:Meeting}\n"
                               "\n"
                               "Participants: ${2:names}\n"
                               "\n"
                               "## Notes\n"
                               "${3:notes}\n"
                               "\n"
                               "## Actions\n"
                               "- [ ] ${4:action}\n"
                               "$0")),
            command(QStringLiteral("Sort lines"), QStringLiteral("/usr/bin/sort"),
                EditorCommandOutput::replace),
            command(QStringLiteral("Count words"), QStringLiteral("/usr/bin/wc -w"),
                EditorCommandOutput::newDraft),
        };
    }();
    return tools;
}

} // namespace vantrel
