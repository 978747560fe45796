#pragma once

#include <QAbstractButton>
#include <QString>
#include <QStringList>

class QPainter;

namespace vantrel {

// A list row that is one plain button: a symbol at the leading edge beside a
// name on at most two lines (the second elided), washed while the pointer is
// over it, pressed or focused. Its text is the name, so it reads and is found
// by the name. Subclasses draw the symbol and may add a background.
class TwoLineRowButton : public QAbstractButton
{
    Q_OBJECT

public:
    struct Metrics
    {
        int symbolSide;
        int paddingX;
        int paddingY;
        int gap;
        qreal cornerRadius;
    };

    TwoLineRowButton(const QString &name, Metrics metrics, QWidget *parent = nullptr);

    const QString &name() const { return m_name; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    // The wash under the row; by default only while hovered, pressed or
    // focused.
    virtual void paintBackground(QPainter &painter, const QRectF &shape);
    virtual void paintSymbol(QPainter &painter, const QRectF &box) = 0;

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QStringList nameLines(int width) const;
    int textWidth(int rowWidth) const;

    QString m_name;
    Metrics m_metrics;
    bool m_hovered = false;
};

} // namespace vantrel
