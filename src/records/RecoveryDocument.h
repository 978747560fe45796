#pragma once

#include "records/RecoveryEncoding.h"

#include "platform/JsonCoding.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// Where a document came from when an editor command produced it.
struct CommandOrigin
{
    QString commandName;
    QString sourceTitle;
    QUuid sourceDocumentID;
    QDateTime startedAt;
    // "Whole document", "Selection" or "No input".
    QString input;
    // sha256Hex of the input text's UTF-8 bytes.
    QString inputDigest;
    // "Command output", "Partial output · <detail>", or the run's status text.
    QString outcome;

    friend bool operator==(const CommandOrigin &, const CommandOrigin &) = default;
};

JsonValue toJson(const CommandOrigin &origin);
CommandOrigin fromJson(const JsonValue &value, JsonTag<CommandOrigin>);

// One document of the library (a row of `documents`). A default-constructed
// record is a new document: a new identifier, "Untitled", UTF-8, both flags
// false, created and updated now. Reading requires every required key.
struct RecoveryDocument
{
    QUuid id = QUuid::createUuid();
    QString title = QStringLiteral("Untitled");
    // A title the user gave; wins over every derived title when not empty.
    std::optional<QString> displayTitle;
    // The user's own file this document is linked to.
    std::optional<QString> externalPath;
    // sha256Hex of that file's bytes as last read or written.
    std::optional<QString> externalDigest;
    // Display name of the chosen editor language; absent means detected.
    std::optional<QString> languageName;
    RecoveryEncoding encoding = RecoveryEncoding::utf8;
    // The newest revision; absent before the first one.
    std::optional<QUuid> head;
    std::optional<QString> originPath;
    std::optional<CommandOrigin> commandOrigin;
    bool missingOriginal = false;
    bool deleted = false;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    QDateTime updatedAt = createdAt;

    friend bool operator==(const RecoveryDocument &, const RecoveryDocument &) = default;
};

// Sets `languageName` from the file's path (the linked one, else the origin)
// when none is stored and the path names a language.
void fillLanguageFromPath(RecoveryDocument &document);

JsonValue toJson(const RecoveryDocument &document);
RecoveryDocument fromJson(const JsonValue &value, JsonTag<RecoveryDocument>);

JsonValue toJson(RecoveryEncoding encoding);
RecoveryEncoding fromJson(const JsonValue &value, JsonTag<RecoveryEncoding>);

} // namespace vantrel
