#pragma once

#include <QByteArray>
#include <QString>

class QAction;

namespace vantrel {

// A widget or window that takes menu commands by selector name ("copy:",
// "performMiniaturize:"), the way a responder chain delivers them: the
// focused widget is asked first, then the widgets around it, then its
// window, then the application. A command reaches only a responder that
// declares it; any other name passes it by.
class CommandResponder
{
public:
    virtual ~CommandResponder() = default;
    // Whether this responder takes the command at all.
    virtual bool respondsToCommand(const QByteArray &selector) const = 0;
    // Whether a command it takes may run now (the item is enabled).
    virtual bool validateCommand(const QByteArray &selector, const QAction *sender) const
    {
        (void)selector;
        (void)sender;
        return true;
    }
    // The title its item shows while this responder takes the command, as
    // "Undo Typing"; empty keeps the menu's own title.
    virtual QString commandTitle(const QByteArray &selector) const
    {
        (void)selector;
        return {};
    }
    // Performs a command it takes.
    virtual void performCommand(const QByteArray &selector, QAction *sender) = 0;
};

} // namespace vantrel
