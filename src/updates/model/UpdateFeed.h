#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace vantrel {

// The feed address test: a URL whose scheme is "https" exactly (as written),
// with a host, no user, no password, no fragment. Archive addresses in the
// feed pass it too.
bool isAcceptedUpdateURL(const QString &address);

// One release the update feed offers.
struct UpdateRelease
{
    // Dotted numbers ("1.2.0").
    QString version;
    QUrl archive;
    // The archive's exact size in bytes.
    qint64 length = 0;
    // Ed25519 signature of the whole archive (64 bytes).
    QByteArray signature;
    QString notes;

    friend bool operator==(const UpdateRelease &, const UpdateRelease &) = default;
};

struct UpdateFeedLimits
{
    static constexpr qint64 maximumFeedSize = qint64(1) << 20;
    static constexpr qint64 maximumArchiveLength = qint64(1) << 30;
    static constexpr qsizetype signatureSize = 64;
};

// Reads the feed's bytes, which come from the network unsigned: UTF-8 JSON
// {"releases": [{"version", "archive", "length", "signature", "notes"}]} with
// every field present and of its type. One bad release makes the whole feed
// unreadable (nothing, with the reason in `whyNot`).
std::optional<QList<UpdateRelease>> readUpdateFeed(QByteArrayView bytes, QString *whyNot = nullptr);

// Compares dotted numbers part by part, missing parts counting as 0
// ("0.10" > "0.9", "1.2" == "1.2.0"): negative, 0 or positive. Both must be
// versions (PayloadManifest::isVersion).
int compareUpdateVersions(QStringView left, QStringView right);

// The highest release above `runningVersion`, or nothing when none is.
std::optional<UpdateRelease> newestUpdateRelease(
    const QList<UpdateRelease> &releases, QStringView runningVersion);

} // namespace vantrel
