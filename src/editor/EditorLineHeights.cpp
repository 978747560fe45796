#include "editor/EditorLineHeights.h"

namespace vantrel {

void EditorLineHeights::reset(const QList<double> &heights)
{
    m_heights = heights;
    const qsizetype n = heights.size();
    m_tree.fill(0, n + 1);
    for (qsizetype i = 1; i <= n; ++i) {
        m_tree[i] += heights.at(i - 1);
        const qsizetype parent = i + (i & -i);
        if (parent <= n)
            m_tree[parent] += m_tree.at(i);
    }
}

void EditorLineHeights::setHeight(qsizetype line, double height)
{
    const double change = height - m_heights.at(line);
    if (change == 0)
        return;
    m_heights[line] = height;
    for (qsizetype i = line + 1; i < m_tree.size(); i += i & -i)
        m_tree[i] += change;
}

double EditorLineHeights::top(qsizetype line) const
{
    double sum = 0;
    for (qsizetype i = qMin(line, count()); i > 0; i -= i & -i)
        sum += m_tree.at(i);
    return sum;
}

qsizetype EditorLineHeights::lineAt(double y) const
{
    const qsizetype n = count();
    if (n == 0)
        return 0;
    // Largest prefix whose sum is <= y: that many lines lie wholly above.
    qsizetype position = 0;
    double remaining = y;
    qsizetype step = 1;
    while (step * 2 <= n)
        step *= 2;
    for (; step > 0; step /= 2) {
        const qsizetype next = position + step;
        if (next <= n && m_tree.at(next) <= remaining) {
            position = next;
            remaining -= m_tree.at(next);
        }
    }
    return qMin(position, n - 1);
}

} // namespace vantrel
