/*
 * Reads the JSON list of releases and picks the one to offer. readUpdateFeed checks size, syntax
 * and shape, and passes each array element to readRelease; a fault in any of them refuses the
 * whole feed. newestUpdateRelease then compares the accepted versions with the running one. The
 * version comparison relies on the format check made while reading.
 */
#include "updates/model/UpdateFeed.h"

#include "installer/model/PayloadManifest.h"
#include "platform/Json.h"
#include "platform/JsonCoding.h"
#include "platform/JsonShape.h"

namespace vantrel {

namespace {

// Throws JsonShapeFault at the first member that does not fit. `index` counts from 0, so the first
// element is called "release 0" in the reason.
UpdateRelease readRelease(const JsonValue &value, qsizetype index)
{
    const QString where = QStringLiteral("release %1").arg(index);
    const JsonObject &object = requiredObject(value, where);
    requireOnlyKeys(object, {u"version", u"archive", u"length", u"signature", u"notes"}, where);

    UpdateRelease release;
    release.version = requiredString(object, u"version", where);
    // compareUpdateVersions turns the parts into numbers without checking them, so a malformed
    // version has to be stopped here.
    if (!PayloadManifest::isVersion(release.version))
        throw JsonShapeFault {where + QStringLiteral(": \"version\" is not dotted numbers")};

    const QString archive = requiredString(object, u"archive", where);
    if (!isAcceptedUpdateURL(archive))
        throw JsonShapeFault {
            where + QStringLiteral(": \"archive\" is not an accepted https address")};
    // Parsed in the same strict mode as in isAcceptedUpdateURL, so the stored address is read just
    // as the checked one was.
    release.archive = QUrl(archive, QUrl::StrictMode);

    const JsonValue &length = requiredMember(object, u"length", where);
    // The integer test must come first, as toInteger is meant for whole numbers only.
    if (!length.isInteger() || length.toInteger() < 1
        || length.toInteger() > UpdateFeedLimits::maximumArchiveLength)
        throw JsonShapeFault {where
            + QStringLiteral(": \"length\" is not a whole number of bytes "
                             "from 1 to 1 GiB")};
    release.length = length.toInteger();

    const QString signature = requiredString(object, u"signature", where);
    std::optional<QByteArray> decoded = decodeCanonicalBase64(signature);
    if (!decoded || decoded->size() != UpdateFeedLimits::signatureSize)
        throw JsonShapeFault {where + QStringLiteral(": \"signature\" is not Base64 of 64 bytes")};
    release.signature = *std::move(decoded);

    release.notes = requiredString(object, u"notes", where);
    return release;
}

} // namespace

bool isAcceptedUpdateURL(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return false;
    // QUrl writes schemes in lower case: the scheme is compared as written.
    if (url.scheme() != u"https" || !address.startsWith(u"https:"))
        return false;
    if (url.host().isEmpty())
        return false;
    if (!url.userName().isEmpty())
        return false;
    if (!url.password().isEmpty())
        return false;
    return !url.hasFragment();
}

// An empty "releases" array is a valid feed and gives an empty list, not nullopt. `whyNot` may be
// null and is written only on failure.
std::optional<QList<UpdateRelease>> readUpdateFeed(QByteArrayView bytes, QString *whyNot)
{
    try {
        // Checked before parsing, so an oversized feed costs no parsing work.
        if (bytes.size() > UpdateFeedLimits::maximumFeedSize)
            throw JsonShapeFault {QStringLiteral("the feed is larger than 1 MiB")};
        JsonValue document;
        try {
            document = parseJson(bytes, JsonParseOptions {.maxDepth = 8});
        } catch (const JsonError &error) {
            // Syntax errors become shape faults, which leaves one place below that reports the
            // reason.
            throw JsonShapeFault {error.userMessage()};
        }
        if (!document.isObject())
            throw JsonShapeFault {QStringLiteral("not a JSON object")};
        const JsonObject &top = document.toObject();
        requireOnlyKeys(top, {u"releases"}, QStringLiteral("feed"));
        const JsonArray &array = requiredArray(top, u"releases", QStringLiteral("feed"));
        QList<UpdateRelease> result;
        result.reserve(qsizetype(array.size()));
        for (size_t i = 0; i < array.size(); ++i)
            result.append(readRelease(array[i], qsizetype(i)));
        return result;
    } catch (const JsonShapeFault &fault) {
        if (whyNot)
            *whyNot = fault.why;
        return std::nullopt;
    }
}

// Returns -1, 0 or 1. Parts are compared as numbers, so "1.10" is above "1.9", and missing parts
// count as 0, so "1.2" equals "1.2.0".
int compareUpdateVersions(QStringView left, QStringView right)
{
    const QList<QStringView> a = left.split(u'.');
    const QList<QStringView> b = right.split(u'.');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        // Parts have at most nine digits, so they fit an int.
        const int x = i < a.size() ? a[i].toInt() : 0;
        const int y = i < b.size() ? b[i].toInt() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// With 1.4 running and a feed of 1.3, 1.10 and 1.5, the result is 1.10. A version equal to the
// running one is skipped, and nothing is returned when none is newer. Of two equal versions the
// earlier in the feed stays.
std::optional<UpdateRelease> newestUpdateRelease(
    const QList<UpdateRelease> &releases, QStringView runningVersion)
{
    std::optional<UpdateRelease> newest;
    for (const UpdateRelease &release : releases) {
        if (compareUpdateVersions(release.version, runningVersion) <= 0)
            continue;
        if (!newest || compareUpdateVersions(release.version, newest->version) > 0)
            newest = release;
    }
    return newest;
}

} // namespace vantrel
