/*
 * Turns history storage numbers into text and back, and builds the operations that act on the
 * registry. Field text is parsed by the given locale, a MiB value is bounded before it becomes
 * bytes, and usage figures become lines ready to show. The two operation builders only wrap a
 * lambda around a guarded registry pointer, and the registry call sits inside that lambda.
 */
#include "organizer/model/HistoryStorage.h"

#include "organizer/model/RegistryOperation.h"

#include "registry/DocumentRegistry.h"

#include <algorithm>

namespace vantrel {

namespace {

constexpr qint64 bytesPerMiB = 1048576;

QString countedNoun(qint64 count, const QString &noun)
{
    // Only exactly 1 goes without the "s": "1 revision", but "0 revisions".
    return QString::number(count) + u' ' + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

std::optional<qint64> parseHistoryField(const QString &text, const QLocale &locale)
{
    bool ok = false;
    const qint64 value = locale.toLongLong(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString historyFieldText(qint64 value, const QLocale &locale)
{
    return locale.toString(value);
}

qint64 historyBudgetBytes(qint64 mib)
{
    // Clamping comes before the multiplication so that the product cannot overflow: 0 or -5 gives
    // 1048576, and the largest input gives 2^63 - 1048576.
    return std::clamp(mib, qint64(1), largestHistoryMiB) * bytesPerMiB;
}

QStringList historyUsageLines(const HistoryStorageUsage &usage, const QLocale &locale)
{
    QStringList lines;
    lines.append(QStringLiteral("Content: ")
        + locale.formattedDataSize(usage.compressedBytes, 2, QLocale::DataSizeSIFormat)
        + QStringLiteral(" \u00B7 Library: ")
        + locale.formattedDataSize(usage.databaseBytes, 2, QLocale::DataSizeSIFormat));
    lines.append(countedNoun(usage.revisionCount, QStringLiteral("revision"))
        + QStringLiteral(" \u00B7 ")
        + countedNoun(usage.checkpointCount, QStringLiteral("checkpoint")));
    if (usage.protectedBytes > 0)
        lines.append(QStringLiteral("Protected work exceeds the budget; all of it has been kept."));
    if (usage.reclamationWarning) {
        lines.append(
            QStringLiteral("History was cleaned up, but disk space could not yet be reclaimed: ")
            + *usage.reclamationWarning);
    }
    return lines;
}

RegistryOperation applyHistoryPolicyOperation(
    QPointer<DocumentRegistry> registry, qint64 days, qint64 mib)
{
    // The byte count is worked out while the operation is being built, so the lambda holds plain
    // numbers; days passes through unbounded.
    return registryOperation(
        registry, [days, bytes = historyBudgetBytes(mib)](DocumentRegistry &r) {
            return r.setHistoryPolicy(days, bytes);
        });
}

RegistryOperation cleanUpHistoryOperation(QPointer<DocumentRegistry> registry)
{
    return registryOperation(registry, [](DocumentRegistry &r) { return r.cleanUpHistory(); });
}

} // namespace vantrel
