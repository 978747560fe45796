#pragma once

#include "searchwindow/model/SearchMatchPreview.h"

#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace vantrel {

// The right side of the results split: where the selected hit lives and a
// few lines around it with the match marked; hints when nothing is selected.
// It shows what the window hands it and loads nothing itself.
class SearchMatchPreviewPane : public QWidget
{
    Q_OBJECT

public:
    explicit SearchMatchPreviewPane(QWidget *parent = nullptr);

    void showHints();
    // The heading of a selected hit: its title, its source's display title
    // and where its document lives; the body starts as a spinner.
    void showHit(const QString &title, const QString &displayTitle, const QString &summary);
    void showLoading();
    void showPreview(const SearchMatchPreview &preview);
    void showError(const QString &error);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The title in the room the pane gives it, ending with "…" when cut.
    void fitTitle();

    QStackedWidget *m_pages;
    QWidget *m_hitPage;
    QLabel *m_title;
    QString m_titleText; // in full; the label shows it shortened
    QLabel *m_displayTitle;
    QLabel *m_summary;
    QStackedWidget *m_body;
    QLabel *m_error;
    QWidget *m_spinner;
    QWidget *m_shown;
    QWidget *m_lines;
    QVBoxLayout *m_linesLayout;
    QLabel *m_note;
};

} // namespace vantrel
