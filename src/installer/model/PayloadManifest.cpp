/*
 * Turns manifest bytes into a PayloadManifest and back, and judges the listed paths and link
 * texts. Reading and judging are separate calls: readPayloadManifest checks the size, the JSON and
 * the shape of each entry, while payloadEntriesFault checks how the paths fit together and uses
 * payloadLinkFault for the links. Inside the reader a shape fault travels as a JsonShapeFault and
 * comes out as an empty optional. Path faults are returned as text instead, where an empty string
 * means no fault. Nothing here touches the disk or keeps state between calls.
 */
#include "installer/model/PayloadManifest.h"

#include "platform/Json.h"
#include "platform/JsonShape.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace vantrel {

namespace {

// These words must stay the ones readEntry accepts, or a written manifest could not be read back.
QString typeName(PayloadEntry::Type type)
{
    switch (type) {
    case PayloadEntry::Type::file:
        return QStringLiteral("file");
    case PayloadEntry::Type::folder:
        return QStringLiteral("folder");
    case PayloadEntry::Type::link:
        return QStringLiteral("link");
    }
    return {};
}

// Upper-case digits are refused too, so a digest has one spelling and can be compared as plain
// text.
bool isLowerHexDigest(QStringView text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// The type decides which other keys an entry may carry, so it is read before requireOnlyKeys is
// called. `mode` is required of all three types, links included. `index` serves the error text
// only and counts from zero: a fault in the first entry reads "entry 0: ...".
PayloadEntry readEntry(const JsonValue &value, qsizetype index)
{
    const QString where = QStringLiteral("entry %1").arg(index);
    const JsonObject &object = requiredObject(value, where);
    PayloadEntry entry;
    entry.path = requiredString(object, u"path", where);
    const QString &type = requiredString(object, u"type", where);
    const qint64 mode = requiredInteger(object, u"mode", where);
    // JSON holds the mode as a plain number: 493 is 0755, 511 is 0777 and 512 is refused. Testing
    // before the cast to int means that the narrowing cannot change the value.
    if (mode < 0 || mode > 0777)
        throw JsonShapeFault {where + QStringLiteral(": \"mode\" is not within 0 and 0777")};
    entry.mode = int(mode);
    if (type == u"file") {
        requireOnlyKeys(object, {u"path", u"type", u"mode", u"size", u"sha256"}, where);
        entry.type = PayloadEntry::Type::file;
        entry.size = requiredInteger(object, u"size", where);
        if (entry.size < 0)
            throw JsonShapeFault {where + QStringLiteral(": \"size\" is negative")};
        entry.sha256 = requiredString(object, u"sha256", where);
        if (!isLowerHexDigest(entry.sha256))
            throw JsonShapeFault {
                where + QStringLiteral(": \"sha256\" is not 64 lower-case hexadecimal digits")};
    } else if (type == u"folder") {
        requireOnlyKeys(object, {u"path", u"type", u"mode"}, where);
        entry.type = PayloadEntry::Type::folder;
    } else if (type == u"link") {
        requireOnlyKeys(object, {u"path", u"type", u"mode", u"target"}, where);
        entry.type = PayloadEntry::Type::link;
        entry.target = requiredString(object, u"target", where);
    } else {
        throw JsonShapeFault {where + QStringLiteral(": unknown type \"%1\"").arg(type)};
    }
    return entry;
}

PayloadManifest readManifestValue(const JsonValue &value)
{
    if (!value.isObject())
        throw JsonShapeFault {QStringLiteral("not a JSON object")};
    const JsonObject &object = value.toObject();
    const QString where = QStringLiteral("manifest");
    requireOnlyKeys(object, {u"identifier", u"version", u"entries"}, where);
    PayloadManifest manifest;
    // A missing key leaves the identifier unset, which is allowed; a value that is present but not
    // a string is a fault.
    if (const JsonValue *identifier = object.find(u"identifier")) {
        if (!identifier->isString())
            throw JsonShapeFault {where + QStringLiteral(": \"identifier\" is not a string")};
        manifest.identifier = identifier->toString();
    }
    manifest.version = requiredString(object, u"version", where);
    if (!PayloadManifest::isVersion(manifest.version))
        throw JsonShapeFault {where + QStringLiteral(": \"version\" is not dotted numbers")};
    const JsonArray &array = requiredArray(object, u"entries", where);
    manifest.entries.reserve(qsizetype(array.size()));
    for (size_t i = 0; i < array.size(); ++i)
        manifest.entries.append(readEntry(array[i], qsizetype(i)));
    return manifest;
}

// Whether the text survives the trip to UTF-8 and back: a lone surrogate,
// which a JSON escape can carry, does not, and no file name holds one.
bool isUtf8Text(const QString &text)
{
    return QString::fromUtf8(text.toUtf8()) == text;
}

// Judges one path by itself and returns its first fault; whether its folder is listed is left to
// payloadEntriesFault. The whole-path tests come before the split, so "/bin" is called absolute
// and not a path with an empty component. Both "a//b" and "a/" do fail for an empty component.
QString componentFault(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("the path is empty");
    if (path.startsWith(u'/'))
        return QStringLiteral("the path is absolute");
    if (path.contains(QChar(u'\0')) || !isUtf8Text(path))
        return QStringLiteral("the path is not a file name in UTF-8");
    for (QStringView component : QStringView(path).split(u'/')) {
        if (component.isEmpty())
            return QStringLiteral("the path has an empty component");
        if (component == u"." || component == u"..")
            return QStringLiteral("the path has a \"%1\" component").arg(component);
    }
    // The whole path is compared, so these names are reserved at the top only:
    // "share/manifest.json" may be listed.
    if (path == PayloadManifest::fileName() || path == PayloadManifest::signatureFileName())
        return QStringLiteral("the manifest's own files are not entries");
    return {};
}

// "share/icons/a.png" gives "share/icons"; a path without a slash gives an empty string, which
// callers read as the top.
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

// Follows the target as text, without looking at the disk. `where` holds the components of the
// place reached so far and starts at the link's own folder. For a link "lib/a/x" with target
// "../b/y" it goes from "lib/a" to "lib", then to "lib/b", which must be in `folders`, and ends at
// "lib/b/y", which need not be listed.
QString payloadLinkFault(
    const QString &linkPath, const QString &target, const QSet<QString> &folders)
{
    if (target.isEmpty())
        return QStringLiteral("the link's target is empty");
    if (target.startsWith(u'/'))
        return QStringLiteral("the link's target is absolute");
    if (target.contains(QChar(u'\0')) || !isUtf8Text(target))
        return QStringLiteral("the link's target is not a file name in UTF-8");
    QStringList where;
    const QString folder = parentOf(linkPath);
    if (!folder.isEmpty())
        where = folder.split(u'/');
    const QList<QStringView> components = QStringView(target).split(u'/');
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QStringView component = components[i];
        // These stay in the same place, but they still count as components: in the target "b/" the
        // empty last part makes "b" an intermediate step, so "b" must be a listed folder.
        if (component.isEmpty() || component == u".")
            continue;
        if (component == u"..") {
            // For a link "bin/x" with target "../../y", the first ".." leaves `where` empty and
            // the second is refused here.
            if (where.isEmpty())
                return QStringLiteral("the link's target climbs above the top");
            where.removeLast();
            continue;
        }
        where.append(component.toString());
        // Each step before the last must be a listed folder. If one were a link, the real path
        // could continue elsewhere, and dropping a component for a later ".." would no longer
        // match where the system goes.
        if (i + 1 < components.size() && !folders.contains(where.join(u'/')))
            return QStringLiteral("the link's target passes through \"%1\", which is not a "
                                  "listed folder")
                .arg(where.join(u'/'));
    }
    return {};
}

// "1.2.0" passes, while "1..2" and "1." fail for an empty part. At most nine digits keep each part
// within a 32-bit integer (999999999). The number of parts is not limited.
bool PayloadManifest::isVersion(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QStringView part : text.split(u'.')) {
        if (part.isEmpty() || part.size() > 9)
            return false;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
        }
    }
    return true;
}

std::optional<PayloadManifest> readPayloadManifest(QByteArrayView bytes, QString *whyNot)
{
    try {
        // The size is tested before parsing, so larger input never reaches the parser. Exactly 16
        // MiB is still accepted.
        if (bytes.size() > PayloadManifest::maximumSize)
            throw JsonShapeFault {QStringLiteral("larger than 16 MiB")};
        JsonValue value;
        // A parser error becomes a JsonShapeFault here, so the one handler below reports both
        // kinds. `whyNot` is written on failure only.
        try {
            value = parseJson(bytes);
        } catch (const JsonError &error) {
            throw JsonShapeFault {QStringLiteral("not JSON: ") + error.userMessage()};
        }
        return readManifestValue(value);
    } catch (const JsonShapeFault &fault) {
        if (whyNot)
            *whyNot = fault.why;
        return std::nullopt;
    }
}

// Writes the entries without judging them. Each type gets just the keys that readEntry allows for
// it, and an unset identifier leaves its key out, so what this writes has the shape that the
// reader expects.
QByteArray writePayloadManifest(const PayloadManifest &manifest)
{
    JsonArray entries;
    entries.reserve(size_t(manifest.entries.size()));
    for (const PayloadEntry &entry : manifest.entries) {
        JsonObject object;
        object.insert(QStringLiteral("path"), entry.path);
        object.insert(QStringLiteral("type"), typeName(entry.type));
        object.insert(QStringLiteral("mode"), entry.mode);
        if (entry.type == PayloadEntry::Type::file) {
            object.insert(QStringLiteral("size"), entry.size);
            object.insert(QStringLiteral("sha256"), entry.sha256);
        } else if (entry.type == PayloadEntry::Type::link) {
            object.insert(QStringLiteral("target"), entry.target);
        }
        entries.push_back(JsonValue(std::move(object)));
    }
    JsonObject top;
    if (manifest.identifier)
        top.insert(QStringLiteral("identifier"), *manifest.identifier);
    top.insert(QStringLiteral("version"), manifest.version);
    top.insert(QStringLiteral("entries"), JsonValue(std::move(entries)));
    return writeJson(JsonValue(std::move(top)), {.sortedKeys = true, .pretty = true}) + '\n';
}

// Works in three passes, because a manifest may list an entry before its folder. The first judges
// each path alone and records its type, the second looks up parents, and the third follows links
// once `folders` is complete.
QString payloadEntriesFault(const QList<PayloadEntry> &entries)
{
    QHash<QString, PayloadEntry::Type> types;
    types.reserve(entries.size());
    for (const PayloadEntry &entry : entries) {
        const QString fault = componentFault(entry.path);
        if (!fault.isEmpty())
            return entry.path + QStringLiteral(": ") + fault;
        if (types.contains(entry.path))
            return entry.path + QStringLiteral(": listed twice");
        types.insert(entry.path, entry.type);
    }
    QSet<QString> folders;
    for (const PayloadEntry &entry : entries) {
        if (entry.type == PayloadEntry::Type::folder)
            folders.insert(entry.path);
        const QString parent = parentOf(entry.path);
        // An entry directly at the top has no listed parent, because the top itself is not an
        // entry.
        if (parent.isEmpty())
            continue;
        // Looking at the direct parent is enough, since the parent is an entry that this loop
        // checks as well: "a/b/c" needs "a/b", which in turn needs "a".
        const auto listed = types.constFind(parent);
        if (listed == types.cend())
            return entry.path + QStringLiteral(": its folder is not listed");
        if (*listed == PayloadEntry::Type::link)
            return entry.path + QStringLiteral(": it lies below a link");
        if (*listed != PayloadEntry::Type::folder)
            return entry.path + QStringLiteral(": its parent is not a folder");
    }
    for (const PayloadEntry &entry : entries) {
        if (entry.type != PayloadEntry::Type::link)
            continue;
        const QString fault = payloadLinkFault(entry.path, entry.target, folders);
        if (!fault.isEmpty())
            return entry.path + QStringLiteral(": ") + fault;
    }
    return {};
}

} // namespace vantrel
