/*
 * Pairs a socket notifier with a native event filter that re-arms it: readiness of the descriptor
 * switches the notifier off, and the next native event switches it on again.
 */
#include "app/DisplayConnectionWake.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef VANTREL_HAS_XCB
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#endif

namespace vantrel {

DisplayConnectionWake::DisplayConnectionWake(int descriptor, QObject *parent)
    : QObject(parent)
    , m_notifier(new QSocketNotifier(descriptor, QSocketNotifier::Read, this))
{
    // Waking is all it is for: the reader thread takes the data.
    connect(
        m_notifier, &QSocketNotifier::activated, this, [this] { m_notifier->setEnabled(false); });
    QCoreApplication::instance()->installNativeEventFilter(this);
}

// The filter base class takes itself off the application, and the notifier goes as a child object.
DisplayConnectionWake::~DisplayConnectionWake() = default;

std::unique_ptr<DisplayConnectionWake> DisplayConnectionWake::forApplication()
{
#ifdef VANTREL_HAS_XCB
    // Another platform, or a connection already in error, gives no object, so callers must expect
    // null.
    if (QGuiApplication::platformName() != u"xcb")
        return nullptr;
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!native || !native->connection() || xcb_connection_has_error(native->connection()))
        return nullptr;
    return std::make_unique<DisplayConnectionWake>(xcb_get_file_descriptor(native->connection()));
#else
    return nullptr;
#endif
}

bool DisplayConnectionWake::watching() const
{
    return m_notifier->isEnabled();
}

bool DisplayConnectionWake::nativeEventFilter(const QByteArray &, void *, qintptr *)
{
    if (!m_notifier->isEnabled())
        m_notifier->setEnabled(true);
    // False lets the event go on to Qt's own handling.
    return false;
}

} // namespace vantrel
