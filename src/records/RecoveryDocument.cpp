/*
 * Converts document records, with the encoding and command origin nested in them, to and from
 * JSON, and can fill in a missing language from a path. Writer and reader name the same keys as
 * separate literals, so a key changed on one side must be changed on the other. Reading does not
 * fill in the language; that is a separate call for whoever wants it.
 */
#include "records/RecoveryDocument.h"

#include "text/EditorLanguage.h"

namespace vantrel {

void fillLanguageFromPath(RecoveryDocument &document)
{
    // Only presence is tested, so a stored name is kept even when it is empty.
    if (document.languageName)
        return;
    // The origin path counts only when no linked path is stored. With "a.txt" linked and "b.py" as
    // origin, only "a.txt" is looked at, even if it names no language.
    const std::optional<QString> path
        = document.externalPath ? document.externalPath : document.originPath;
    const EditorLanguage language = EditorLanguage::detect(path, QStringView());
    // Plain is not stored: the name stays absent, which leaves the language open to detection.
    if (language != EditorLanguage::plain)
        document.languageName = language.rawValue();
}

JsonValue toJson(RecoveryEncoding encoding)
{
    return JsonValue(encoding.name());
}

RecoveryEncoding fromJson(const JsonValue &value, JsonTag<RecoveryEncoding>)
{
    const std::optional<RecoveryEncoding> encoding = RecoveryEncoding::fromName(value.toString());
    // Names must match exactly, so "UTF8" is refused. The message quotes at most 40 characters,
    // which keeps it short whatever the value holds.
    if (!encoding)
        throw JsonError(QStringLiteral("unknown encoding \"%1\"").arg(value.toString().left(40)));
    return *encoding;
}

JsonValue toJson(const CommandOrigin &origin)
{
    JsonObjectWriter writer;
    writer.set("commandName", origin.commandName)
        .set("sourceTitle", origin.sourceTitle)
        .set("sourceDocumentID", origin.sourceDocumentID)
        .setDate("startedAt", origin.startedAt)
        .set("input", origin.input)
        .set("inputDigest", origin.inputDigest)
        .set("outcome", origin.outcome);
    return writer.take();
}

CommandOrigin fromJson(const JsonValue &value, JsonTag<CommandOrigin>)
{
    const JsonObjectReader reader(value, "CommandOrigin");
    CommandOrigin origin;
    origin.commandName = reader.required<QString>("commandName");
    origin.sourceTitle = reader.required<QString>("sourceTitle");
    origin.sourceDocumentID = reader.required<QUuid>("sourceDocumentID");
    // Paired with setDate in the writer; change the two together.
    origin.startedAt = reader.requiredDate("startedAt");
    origin.input = reader.required<QString>("input");
    origin.inputDigest = reader.required<QString>("inputDigest");
    origin.outcome = reader.required<QString>("outcome");
    return origin;
}

JsonValue toJson(const RecoveryDocument &document)
{
    JsonObjectWriter writer;
    writer.set("id", document.id)
        .set("title", document.title)
        .set("displayTitle", document.displayTitle)
        .set("externalPath", document.externalPath)
        .set("externalDigest", document.externalDigest)
        .set("languageName", document.languageName)
        .set("encoding", document.encoding)
        .set("head", document.head)
        .set("originPath", document.originPath)
        .set("commandOrigin", document.commandOrigin)
        .set("missingOriginal", document.missingOriginal)
        .set("deleted", document.deleted)
        .setDate("createdAt", document.createdAt)
        .setDate("updatedAt", document.updatedAt);
    return writer.take();
}

RecoveryDocument fromJson(const JsonValue &value, JsonTag<RecoveryDocument>)
{
    const JsonObjectReader reader(value, "RecoveryDocument");
    // The new record starts with a fresh identifier and the current time, but every field is
    // assigned below, so none of these defaults reaches the caller.
    RecoveryDocument document;
    document.id = reader.required<QUuid>("id");
    document.title = reader.required<QString>("title");
    document.displayTitle = reader.optional<QString>("displayTitle");
    document.externalPath = reader.optional<QString>("externalPath");
    document.externalDigest = reader.optional<QString>("externalDigest");
    document.languageName = reader.optional<QString>("languageName");
    document.encoding = reader.required<RecoveryEncoding>("encoding");
    document.head = reader.optional<QUuid>("head");
    document.originPath = reader.optional<QString>("originPath");
    document.commandOrigin = reader.optional<CommandOrigin>("commandOrigin");
    document.missingOriginal = reader.required<bool>("missingOriginal");
    document.deleted = reader.required<bool>("deleted");
    document.createdAt = reader.requiredDate("createdAt");
    document.updatedAt = reader.requiredDate("updatedAt");
    return document;
}

} // namespace vantrel
