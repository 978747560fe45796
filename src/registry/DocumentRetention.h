#pragma once

namespace vantrel {

// Whether a buffer's latest text is stored as a revision:
//
//   pending ──commit leaves nothing to store──▶ stored
//      │  ▲                                        │
//      │  └────────────── edit ◀───────────────────┘
//      └──commit fails──▶ failed ──edit──▶ pending
enum class DocumentRetention { pending, stored, failed };

// What is known about a document's own file.
enum class OriginalFileAvailability { checking, current, changed, unavailable };

} // namespace vantrel
