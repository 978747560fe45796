#pragma once

#include <QList>
#include <QtGlobal>

namespace vantrel {

// The heights of a text's lines as the view lays them out, with their sums:
// the top of any line and the line at any height in logarithmic time, so
// scrolling and painting cost follows the visible lines, not the document.
// A hidden (folded) line has height 0.
class EditorLineHeights
{
public:
    void reset(const QList<double> &heights);
    qsizetype count() const { return m_heights.size(); }
    double height(qsizetype line) const { return m_heights.at(line); }
    void setHeight(qsizetype line, double height);
    // Top of `line` (the total height for line == count()).
    double top(qsizetype line) const;
    double total() const { return top(count()); }
    // The line whose span holds `y` (0 above the first, the last line below
    // the end); lines of height 0 are skipped to the next one that has height.
    qsizetype lineAt(double y) const;

private:
    QList<double> m_heights;
    QList<double> m_tree; // Fenwick tree, 1-based
};

} // namespace vantrel
