#pragma once

#include <QColor>
#include <QTextEdit>

#include <optional>

namespace vantrel {

// Selectable text that wraps within the width it is given, between words
// where it can and anywhere else where it must (a long path has no space),
// and asks for the height its lines take. A label cannot do both: its word
// wrap leaves an unbroken path running past the window's edge.
class WrappingText : public QTextEdit
{
    Q_OBJECT

public:
    explicit WrappingText(QWidget *parent = nullptr);

    void setText(const QString &text);
    // Draws the text in `color` instead of the palette's.
    void setTextColor(const QColor &color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Return and Escape belong to the window (its default button), not to
    // the text.
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace vantrel
