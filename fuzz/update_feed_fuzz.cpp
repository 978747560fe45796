// Reads arbitrary bytes as the update feed, as the updater does with what
// the network gives it. Whatever reads must hold only releases the updater
// may act on, and the release it would offer must be the highest above the
// running version.

#include "installer/model/PayloadManifest.h"
#include "updates/model/UpdateFeed.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Ends the process so that the fuzzer keeps the input; the checks below rely on it not returning.
[[noreturn]] void die(const char *what, const QByteArray &detail)
{
    std::fprintf(stderr, "update_feed_fuzz: %s\n%s\n", what, detail.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace vantrel;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString whyNot;
    const std::optional<QList<UpdateRelease>> releases = readUpdateFeed(bytes, &whyNot);
    if (!releases) {
        // A refusal is a normal result for arbitrary bytes, but it must come with a reason in
        // whyNot.
        if (whyNot.isEmpty())
            die("refused without a reason", bytes.toByteArray());
        return 0;
    }
    for (const UpdateRelease &release : *releases) {
        if (!PayloadManifest::isVersion(release.version))
            die("a release without a version", release.version.toUtf8());
        // One failing part is enough: another scheme, no host, a user name or password, or a
        // fragment.
        if (release.archive.scheme() != u"https" || release.archive.host().isEmpty()
            || !release.archive.userInfo().isEmpty() || release.archive.hasFragment())
            die("an archive address that is not accepted", release.archive.toString().toUtf8());
        if (release.length < 1 || release.length > UpdateFeedLimits::maximumArchiveLength)
            die("a length out of range", QByteArray::number(release.length));
        // The signature is raw bytes, so it is printed as Base64 to stay readable.
        if (release.signature.size() != UpdateFeedLimits::signatureSize)
            die("a signature of the wrong size", release.signature.toBase64());
    }
    // A fixed running version makes each input give the same result on every run.
    const QString running = QStringLiteral("1.0");
    const std::optional<UpdateRelease> offered = newestUpdateRelease(*releases, running);
    for (const UpdateRelease &release : *releases) {
        const int order = compareUpdateVersions(release.version, running);
        // Swapping the arguments must flip the sign: if one order gives 1 the other must give -1,
        // and equal versions must give 0 both ways.
        if (order != -compareUpdateVersions(running, release.version))
            die("version order is not symmetric", release.version.toUtf8());
        // Having no offer at all is also a failure once a single release is above the running
        // version.
        if (order > 0 && (!offered || compareUpdateVersions(release.version, offered->version) > 0))
            die("a higher release than the offered one", release.version.toUtf8());
    }
    // The loop passes when no release is newer, whatever was offered, so an offer of the running
    // version or an older one has to be caught here.
    if (offered && compareUpdateVersions(offered->version, running) <= 0)
        die("offered a release that is not newer", offered->version.toUtf8());
    return 0;
}
