/*
 * Presents the lines of a DocumentDiff as a table for a line view. setDiff() and clear() swap the
 * whole line list inside a model reset; data() then works out each cell from its line and column
 * on request, so no formatted text or brush is stored.
 */
#include "history/DocumentDiffModel.h"

#include "ui/TextStyle.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QPalette>

namespace vantrel {

namespace {

QColor removedColor()
{
    return QColor(0xD7, 0x30, 0x27);
}

QColor addedColor()
{
    return QColor(0x2E, 0x9E, 0x44);
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace

DocumentDiffModel::DocumentDiffModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

void DocumentDiffModel::setDiff(const DocumentDiff &diff)
{
    beginResetModel();
    m_lines = diff.lines;
    endResetModel();
}

void DocumentDiffModel::clear()
{
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

// Zero under a valid parent marks the table as flat: its cells have no children.
int DocumentDiffModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

int DocumentDiffModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

// DocumentHistoryView measures this same text to size the text column, so a change here affects
// both the painting and the width.
QString DocumentDiffModel::shownText(const DocumentDiffLine &line)
{
    if (line.text.isEmpty())
        return QStringLiteral(" ");
    QString text = line.text;
    text.replace(QChar(u'\r'), QChar(0x240D));
    return text;
}

QVariant DocumentDiffModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const DocumentDiffLine &line = m_lines.at(index.row());
    using Kind = DocumentDiffLine::Kind;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case oldLineColumn:
            // An unset line number leaves the cell blank instead of printing a 0.
            return line.oldLine ? QString::number(*line.oldLine) : QString();
        case newLineColumn:
            return line.newLine ? QString::number(*line.newLine) : QString();
        case markerColumn:
            return line.kind == Kind::removed ? QStringLiteral("\u2212")
                : line.kind == Kind::added    ? QStringLiteral("+")
                                              : QStringLiteral(" ");
        default:
            return shownText(line);
        }
    case Qt::TextAlignmentRole:
        // Relies on the enum order: oldLineColumn is 0 and newLineColumn is 1, so the comparison
        // picks just the two number columns. A column placed before them would be right-aligned
        // too.
        return index.column() <= newLineColumn ? int(Qt::AlignRight | Qt::AlignTop)
                                               : int(Qt::AlignLeft | Qt::AlignTop);
    case Qt::ForegroundRole: {
        const QPalette palette = QApplication::palette();
        // The line numbers keep their own colour.
        if (index.column() <= newLineColumn)
            return QBrush(secondaryTextColor(palette));
        if (line.kind == Kind::removed)
            return QBrush(removedColor());
        if (line.kind == Kind::added)
            return QBrush(addedColor());
        if (line.kind == Kind::omission)
            return QBrush(secondaryTextColor(palette));
        return QBrush(palette.color(QPalette::Text));
    }
    case Qt::BackgroundRole:
        // Tests the kind but not the column, so the tint spans the whole row, including the number
        // cells whose text keeps the secondary colour.
        if (line.kind == Kind::removed)
            return QBrush(withOpacity(removedColor(), 0.07));
        if (line.kind == Kind::added)
            return QBrush(withOpacity(addedColor(), 0.07));
        return {};
    default:
        return {};
    }
}

} // namespace vantrel
