#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;

namespace vantrel {

// The "Go to Line" sheet: a field that opens holding the caret's line, the
// valid range, and a red message while the typed position is outside the
// document. Return and Go pass the trimmed text to `go`, which closes the
// sheet itself when it moved the caret; Escape and Cancel run `cancel`.
class GoToLineView : public QDialog
{
    Q_OBJECT

public:
    GoToLineView(int current, int count, std::function<bool(const QString &)> go,
        std::function<void()> cancel, QWidget *window);

    QLineEdit *field() const { return m_field; }
    bool showsError() const;
    void submit();
    void reject() override;

private:
    std::function<bool(const QString &)> m_go;
    std::function<void()> m_cancel;
    QLineEdit *m_field = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace vantrel
