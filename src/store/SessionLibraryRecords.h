#pragma once

// The session library's records with the store's own window, document and
// saved View records in place of their type parameters.

#include "store/RecoveryDocument.h"
#include "store/RecoveryWindow.h"

#include "library/model/ClosedVantrelItem.h"
#include "library/model/SessionCheckpoint.h"
#include "library/model/SessionLibrary.h"
#include "library/model/VantrelSession.h"
#include "library/model/WorkspaceMemberWindow.h"
#include "search/model/LiveSearchView.h"

namespace vantrel {

using VantrelSession = BasicVantrelSession<RecoveryWindow>;
using ClosedVantrelItem = BasicClosedVantrelItem<RecoveryWindow>;
using SessionLibrary = BasicSessionLibrary<RecoveryWindow>;
using WorkspaceMemberWindow = BasicWorkspaceMemberWindow<RecoveryWindow>;
using SessionCheckpoint = BasicSessionCheckpoint<RecoveryWindow, RecoveryDocument, LiveSearchView>;

} // namespace vantrel
