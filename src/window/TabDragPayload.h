#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// The type a dragged tab carries its payload under.
inline const QString tabDragType = QStringLiteral("com.halvorsett.vantrel.tab");

// What a dragged tab names: the window record it left and its document.
struct TabDragItem
{
    QUuid sourceWindowID;
    QUuid documentID;

    friend bool operator==(const TabDragItem &, const TabDragItem &) = default;
};

// The payload: the source window's id, "/", the document's id, both as
// canonical upper-case UUID strings (73 bytes of UTF-8, nothing else).
QByteArray tabDragPayload(const QUuid &sourceWindowID, const QUuid &documentID);

// Reads a payload leniently: UTF-8 text split at every "/" with empty pieces
// dropped must give exactly two UUID strings (either case). Anything else,
// no bytes included, gives none.
std::optional<TabDragItem> parseTabDragPayload(const std::optional<QByteArray> &bytes);

// The drag data of a tab. The payload is handed out only inside this
// process, through payload(): a request from any other application (which
// reads it through the generic data interface) gets nothing.
class TabDragMimeData : public QMimeData
{
    Q_OBJECT

public:
    explicit TabDragMimeData(QByteArray payload);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

    // The payload of a tab drag started in this process; none for any other
    // drag data.
    static std::optional<QByteArray> payload(const QMimeData *data);

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QByteArray m_payload;
};

} // namespace vantrel
