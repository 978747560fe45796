#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

namespace vantrel {

// One entry of an application folder as its signed manifest lists it.
struct PayloadEntry
{
    enum class Type { file, folder, link };

    // Relative to the top of the application folder, "/"-separated.
    QString path;
    Type type = Type::file;
    // Permission bits, 0777 at most.
    int mode = 0;
    // A file's size and SHA-256 (64 lower-case hexadecimal digits).
    qint64 size = 0;
    QString sha256;
    // A link's text.
    QString target;

    friend bool operator==(const PayloadEntry &, const PayloadEntry &) = default;
};

// "manifest.json" at the top of an application folder: which application
// the folder is, its version, and every entry below the top except the
// manifest and its signature. Its exact bytes are what "manifest.sig" signs.
struct PayloadManifest
{
    // Missing when the manifest names no identifier.
    std::optional<QString> identifier;
    // Dotted numbers ("1.2.0").
    QString version;
    QList<PayloadEntry> entries;

    friend bool operator==(const PayloadManifest &, const PayloadManifest &) = default;

    static constexpr qint64 maximumSize = qint64(16) << 20;
    static constexpr qsizetype signatureSize = 64;
    static QString fileName() { return QStringLiteral("manifest.json"); }
    static QString signatureFileName() { return QStringLiteral("manifest.sig"); }
    static bool isVersion(QStringView text);
};

// Reads manifest bytes. These bytes are read before their signature is
// checked, so anything may arrive here: what is not UTF-8 JSON of the
// manifest's shape gives nothing, with the reason in `whyNot`. The paths and
// link texts are not judged here (see payloadEntriesFault).
std::optional<PayloadManifest> readPayloadManifest(QByteArrayView bytes, QString *whyNot = nullptr);
// UTF-8 JSON with sorted keys, entries in the order given.
QByteArray writePayloadManifest(const PayloadManifest &manifest);

// The first fault of the listed entries, as "path: what is wrong", or an
// empty string. A path must be relative, without empty, "." or ".."
// components, listed once, not one of the manifest's own files, and inside a
// listed folder (so never below a link). A link's text must be relative and,
// followed component by component from the link's folder, stay inside the top
// and pass only through listed folders; its last component may be anything.
QString payloadEntriesFault(const QList<PayloadEntry> &entries);
// The fault of one link's text by that rule, or an empty string: the link
// at `linkPath` ("/"-separated, relative to the top) and `folders`, every
// folder below the top by the same kind of path.
QString payloadLinkFault(
    const QString &linkPath, const QString &target, const QSet<QString> &folders);

} // namespace vantrel
