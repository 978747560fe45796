#pragma once

#include <QLabel>

namespace vantrel {

// A one-line plain-text label that may be narrower than its text: what does
// not fit ends in an ellipsis and the whole text becomes the tooltip. Its
// size hint is the whole text, so it takes that room when there is some.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as drawn at the present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace vantrel
