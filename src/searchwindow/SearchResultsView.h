#pragma once

#include <QSet>
#include <QString>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>
#include <optional>

namespace vantrel {

class SearchResultsModel;

// Draws the rows of the results list: a group's title, hit count and
// membership summary; a hit's location, its snippet with the match marked
// and the badge of an approximate match. Painting reads the model's roles
// only, so the cost of a frame follows the rows on screen.
class SearchResultsDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The results list ("search.results"): groups that open and close, hit rows
// that select on a click and open on a double click or Return.
class SearchResultsView : public QTreeView
{
    Q_OBJECT

public:
    explicit SearchResultsView(QWidget *parent = nullptr);

    SearchResultsModel &resultsModel() const { return *m_model; }

    // Shows the hit with this id as selected (none clears), without telling
    // the window back.
    void showSelectedHit(const std::optional<QString> &id);
    // Opens exactly the groups whose keys are listed.
    void showExpanded(const QSet<QString> &keys);

    // Return in the list: true when it opened something, so the key is
    // consumed; otherwise the key goes on.
    std::function<bool()> activateSelection;

signals:
    void hitSelected(const QString &id);
    void hitActivated(const QString &id);
    void groupToggled(const QString &sourceKey, bool open);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    SearchResultsModel *m_model;
    bool m_applying = false;
    // Whether the selected row is kept in view when the list changes size
    // (the preview and open bar beside it grow as a selection shows), until
    // the user scrolls.
    bool m_followSelection = false;
};

} // namespace vantrel
