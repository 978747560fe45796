#pragma once

// What the benchmarks that drive Qt Widgets offscreen share.

#include "BenchSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace vantrel::bench {

// One key into a search or filter field on the way to `text`: its last
// character typed, or one erased; any other change is set at once.
inline void typeOneKey(QLineEdit *field, const QString &text)
{
    const QString previous = field->text();
    if (text.size() == previous.size() + 1 && text.startsWith(previous)) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, text.right(1));
        QApplication::sendEvent(field, &key);
        return;
    }
    if (previous.size() == text.size() + 1 && previous.startsWith(text)) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(field, &key);
    }
    if (field->text() != text)
        field->setText(text);
}

// The main function of a widget benchmark: offscreen unless a platform is
// named, and marked as a test host as the tests are.
inline int runWidgetBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTREL_TEST_HOST", "1");
    return runBenchmarks<QApplication>(argc, argv);
}

} // namespace vantrel::bench
