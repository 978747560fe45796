#pragma once

#include "library/model/SessionLibrary.h"
#include "searchmodel/TextSearchContext.h"
#include "searchmodel/TextSearchOverlay.h"
#include "searchmodel/TextSearchRule.h"

#include <QList>

namespace vantrel {

// One search run as the controller asks for it.
struct TextSearchRequest
{
    TextSearchRule rule;
    // The library as published when the run was asked for: projects, sessions
    // and workspaces.
    SessionLibrary library;
    // Gives the ids of "Current file", "Current session" and "Current workspace".
    TextSearchContext context;
    // The unsaved texts of open editors, in the caller's order; one per
    // document id (a repeated id after the first is ignored).
    QList<TextSearchOverlay> overlays;
    // The hits the report may keep.
    qsizetype limit = 2000;
    // Raises the size limits of texts and files.
    bool largeFiles = false;
    // Set only by the engine for the second pass of an approximate search:
    // exact matches are dropped and the match budget widened.
    bool approximateOnly = false;
};

} // namespace vantrel
