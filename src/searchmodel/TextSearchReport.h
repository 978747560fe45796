#pragma once

#include "searchmodel/TextSearchHit.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace vantrel {

// The outcome of one run, filled by the engine and published by the controller.
struct TextSearchReport
{
    QList<TextSearchHit> hits; // in result order
    qint64 scanned = 0; // sources searched
    qint64 indexedSkips = 0; // sources the filter index excluded
    qint64 binarySkipped = 0; // files skipped as binary
    qint64 bytesRead = 0; // bytes read from files
    QStringList issues; // problem sentences shown with the results
    bool limited = false; // the result limit was reached
    bool cancelled = false;
    bool finished = false; // the run ran to its end
    std::optional<double> firstResultMS; // none without hits
    double elapsedMS = 0;
};

} // namespace vantrel
