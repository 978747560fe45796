#pragma once

#include "history/BufferSafetyObserver.h"

#include <QWidget>

#include <memory>

namespace vantrel {

class RecoveryBuffer;

// An invisible, empty widget that keeps its top-level window's edited mark
// (`windowModified`, shown where the title has "[*]") equal to whether the
// buffer has file changes: text not in its file, or a file that changed or
// vanished. It applies the value whenever the buffer publishes a change and
// again when it joins a window; without a window it only keeps the value.
class DocumentWindowState : public QWidget
{
    Q_OBJECT

public:
    explicit DocumentWindowState(std::shared_ptr<RecoveryBuffer> buffer, QWidget *parent = nullptr);

    void setBuffer(std::shared_ptr<RecoveryBuffer> buffer);
    // The value last taken from the buffer.
    bool edited() const { return m_edited; }

protected:
    bool event(QEvent *event) override;

private:
    void refresh();
    void applyToWindow();

    std::shared_ptr<RecoveryBuffer> m_buffer;
    bool m_edited = false;
    BufferSafetyObserver m_observer;
};

} // namespace vantrel
