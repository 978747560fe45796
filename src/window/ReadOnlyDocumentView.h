#pragma once

#include <QMetaObject>
#include <QPlainTextEdit>

#include <memory>

namespace vantrel {

class RecoveryBuffer;

// The editor area's stand-in until the editor pane is in place: the
// buffer's text, read-only, following its edits.
class ReadOnlyDocumentView : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ReadOnlyDocumentView(QWidget *parent = nullptr);
    ~ReadOnlyDocumentView() override;

    void setBuffer(std::shared_ptr<RecoveryBuffer> buffer);
    const std::shared_ptr<RecoveryBuffer> &buffer() const { return m_buffer; }

private:
    void showText();

    std::shared_ptr<RecoveryBuffer> m_buffer;
    QMetaObject::Connection m_edits;
};

} // namespace vantrel
