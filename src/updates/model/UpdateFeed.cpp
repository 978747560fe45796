#include "updates/model/UpdateFeed.h"

#include "installer/model/PayloadManifest.h"
#include "platform/Json.h"

#include <initializer_list>

namespace vantrel {

namespace {

struct FeedFault
{
    QString why;
};

const JsonValue &feedMember(const JsonObject &object, QStringView key, const QString &where)
{
    const JsonValue *value = object.find(key);
    if (!value)
        throw FeedFault {where + QStringLiteral(": \"%1\" is missing").arg(key)};
    return *value;
}

QString feedString(const JsonObject &object, QStringView key, const QString &where)
{
    const JsonValue &value = feedMember(object, key, where);
    if (!value.isString())
        throw FeedFault {where + QStringLiteral(": \"%1\" is not a string").arg(key)};
    return value.toString();
}

void feedOnlyKeys(const JsonObject &object, std::initializer_list<QStringView> keys, const QString &where)
{
    for (const JsonMember &member : object) {
        bool known = false;
        for (QStringView key : keys)
            known = known || member.key == key;
        if (!known)
            throw FeedFault {where + QStringLiteral(": unknown key \"%1\"").arg(member.key)};
    }
}

UpdateRelease readRelease(const JsonValue &value, qsizetype index)
{
    const QString where = QStringLiteral("release %1").arg(index);
    if (!value.isObject())
        throw FeedFault {where + QStringLiteral(": not an object")};
    const JsonObject &object = value.toObject();
    feedOnlyKeys(object, {u"version", u"archive", u"length", u"signature", u"notes"}, where);

    UpdateRelease release;
    release.version = feedString(object, u"version", where);
    if (!PayloadManifest::isVersion(release.version))
        throw FeedFault {where + QStringLiteral(": \"version\" is not dotted numbers")};

    const QString archive = feedString(object, u"archive", where);
    if (!isAcceptedUpdateURL(archive))
        throw FeedFault {where + QStringLiteral(": \"archive\" is not an accepted https address")};
    release.archive = QUrl(archive, QUrl::StrictMode);

    const JsonValue &length = feedMember(object, u"length", where);
    if (!length.isInteger() || length.toInteger() < 1
        || length.toInteger() > UpdateFeedLimits::maximumArchiveLength)
        throw FeedFault {where + QStringLiteral(": \"length\" is not a whole number of bytes "
                                                "from 1 to 1 GiB")};
    release.length = length.toInteger();

    const QString signature = feedString(object, u"signature", where);
    const auto decoded = QByteArray::fromBase64Encoding(
        signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != UpdateFeedLimits::signatureSize
        || decoded.decoded.toBase64() != signature.toLatin1()
        || signature.toLatin1().size() != signature.size())
        throw FeedFault {where + QStringLiteral(": \"signature\" is not Base64 of 64 bytes")};
    release.signature = decoded.decoded;

    release.notes = feedString(object, u"notes", where);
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

std::optional<QList<UpdateRelease>> readUpdateFeed(QByteArrayView bytes, QString *whyNot)
{
    try {
        if (bytes.size() > UpdateFeedLimits::maximumFeedSize)
            throw FeedFault {QStringLiteral("the feed is larger than 1 MiB")};
        JsonValue document;
        try {
            document = parseJson(bytes, JsonParseOptions {.maxDepth = 8});
        } catch (const JsonError &error) {
            throw FeedFault {error.userMessage()};
        }
        if (!document.isObject())
            throw FeedFault {QStringLiteral("not a JSON object")};
        const JsonObject &top = document.toObject();
        feedOnlyKeys(top, {u"releases"}, QStringLiteral("feed"));
        const JsonValue &releases = feedMember(top, u"releases", QStringLiteral("feed"));
        if (!releases.isArray())
            throw FeedFault {QStringLiteral("feed: \"releases\" is not an array")};
        QList<UpdateRelease> result;
        const JsonArray &array = releases.toArray();
        result.reserve(qsizetype(array.size()));
        for (size_t i = 0; i < array.size(); ++i)
            result.append(readRelease(array[i], qsizetype(i)));
        return result;
    } catch (const FeedFault &fault) {
        if (whyNot)
            *whyNot = fault.why;
        return std::nullopt;
    }
}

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
