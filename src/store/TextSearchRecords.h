#pragma once

// The search model's values that carry a document record, with the store's
// own record in place of their type parameter.

#include "store/RecoveryDocument.h"

#include "search/model/TextSearchGroup.h"
#include "search/model/TextSearchHit.h"
#include "search/model/TextSearchOverlay.h"
#include "search/model/TextSearchReport.h"
#include "search/model/TextSearchSource.h"

namespace vantrel {

using TextSearchSource = BasicTextSearchSource<RecoveryDocument>;
using TextSearchHit = BasicTextSearchHit<RecoveryDocument>;
using TextSearchReport = BasicTextSearchReport<RecoveryDocument>;
using TextSearchOverlay = BasicTextSearchOverlay<RecoveryDocument>;
using TextSearchGroup = BasicTextSearchGroup<RecoveryDocument>;

} // namespace vantrel
