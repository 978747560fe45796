#pragma once

#include "history/service/DocumentDiff.h"

#include <QAbstractTableModel>

namespace vantrel {

// The rows of a version comparison for the line view: the old and the new
// line number, the marker and the text, coloured by kind. A carriage return
// shows as U+240D so that a stray one is visible.
class DocumentDiffModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { oldLineColumn, newLineColumn, markerColumn, textColumn, columnCount_ };

    explicit DocumentDiffModel(QObject *parent = nullptr);

    void setDiff(const DocumentDiff &diff);
    void clear();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The text a row shows in its text column.
    static QString shownText(const DocumentDiffLine &line);

private:
    QList<DocumentDiffLine> m_lines;
};

} // namespace vantrel
