#pragma once

#include "organizer/model/RegistryOperation.h"

#include "store/HistoryStorageUsage.h"

#include <QLocale>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vantrel {

class DocumentRegistry;

// The Storage section's history budget and usage, as numbers and text.

// The largest budget in MiB whose byte count fits a signed 64-bit integer.
inline constexpr qint64 largestHistoryMiB = 8796093022207;

// A field's text as a whole number in the locale's integer format, grouping
// separators accepted; none when it does not parse (the field's value then
// stays what it was). Zero and negative numbers are numbers.
std::optional<qint64> parseHistoryField(const QString &text, const QLocale &locale = QLocale());
// A field's value as the locale writes it.
QString historyFieldText(qint64 value, const QLocale &locale = QLocale());
// The budget in bytes that "Apply" stores for a MiB value: at least 1 MiB,
// and at most the largest whole number of MiB that fits 64 bits.
qint64 historyBudgetBytes(qint64 mib);

// The usage lines, in order: sizes ("Content: … · Library: …", decimal
// units as file sizes are shown), counts ("N revisions · M checkpoints"),
// then the protected-history line and the reclamation warning when they
// apply.
QStringList historyUsageLines(const HistoryStorageUsage &usage, const QLocale &locale = QLocale());

// "Apply" and "Clean Up Now", for the guarded command runner. Apply stores
// the values as given now (the registry raises them to their minimums);
// the clean-up follows the stored policy. Nothing once the registry is gone.
RegistryOperation applyHistoryPolicyOperation(
    QPointer<DocumentRegistry> registry, qint64 days, qint64 mib);
RegistryOperation cleanUpHistoryOperation(QPointer<DocumentRegistry> registry);

} // namespace vantrel
