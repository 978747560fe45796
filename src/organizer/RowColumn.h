#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>

namespace vantrel {

// Runs `refresh` on the next turn of the event loop, once however often it is
// asked for before then; `pending` (a member of `context`) says a run waits,
// and `refresh` clears it. A burst of library changes makes one rebuild.
template <typename Refresh> void scheduleOnce(QObject *context, bool &pending, Refresh refresh)
{
    if (pending)
        return;
    pending = true;
    QMetaObject::invokeMethod(
        context,
        [&pending, refresh = std::move(refresh)] {
            if (pending)
                refresh();
        },
        Qt::QueuedConnection);
}

// Replaces the widgets of `column` with one per row, made by `make`. A row may
// go from inside its own button's signal, so the old widgets are deleted once
// that has returned.
template <typename Row, typename Make>
void replaceRowViews(const QWidget &owner, QVBoxLayout &column, QList<QWidget *> &views,
    const QList<Row> &rows, Make make)
{
    for (QWidget *gone : std::as_const(views)) {
        column.removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    views.clear();
    for (const Row &row : rows) {
        QWidget *view = make(row);
        column.addWidget(view);
        if (owner.isVisible())
            view->show();
        views.append(view);
    }
}

} // namespace vantrel
