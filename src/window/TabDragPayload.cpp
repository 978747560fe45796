/*
 * Packs a dragged tab's window and document ids into bytes, reads them back, and wraps them as
 * drag data. The drag data announces its type through the generic interface, but the bytes come
 * out through the static payload() alone.
 */
#include "window/TabDragPayload.h"

#include "platform/Uuid.h"

#include <QStringDecoder>

namespace vantrel {

QByteArray tabDragPayload(const QUuid &sourceWindowID, const QUuid &documentID)
{
    return (uuidString(sourceWindowID) + QLatin1Char('/') + uuidString(documentID)).toUtf8();
}

std::optional<TabDragItem> parseTabDragPayload(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return std::nullopt;
    // A byte-order mark is no part of the payload: kept, it fails the parse.
    QStringDecoder decoder(QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Storing the result in a QString is what runs the decoding, so hasError() has to be asked
    // afterwards.
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    // Stray slashes are tolerated: "/A//B/" still gives the two pieces A and B.
    const QStringList pieces = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    const std::optional<QUuid> window = parseUuid(pieces.at(0));
    const std::optional<QUuid> document = parseUuid(pieces.at(1));
    if (!window || !document)
        return std::nullopt;
    return TabDragItem {*window, *document};
}

TabDragMimeData::TabDragMimeData(QByteArray payload)
    : m_payload(std::move(payload))
{ }

QStringList TabDragMimeData::formats() const
{
    return {tabDragType};
}

bool TabDragMimeData::hasFormat(const QString &mimeType) const
{
    return mimeType == tabDragType;
}

std::optional<QByteArray> TabDragMimeData::payload(const QMimeData *data)
{
    // The cast yields null for other drag data and for a null pointer, and both give none.
    if (const auto *tab = qobject_cast<const TabDragMimeData *>(data))
        return tab->m_payload;
    return std::nullopt;
}

QVariant TabDragMimeData::retrieveData(const QString &, QMetaType) const
{
    // An invalid value, even for the announced type, keeps the payload out of generic reads.
    return {};
}

} // namespace vantrel
