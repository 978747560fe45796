#pragma once

namespace vantrel {

class EditingPreferences;
class EditorToolStore;
class NotificationCenter;
class WorkPools;
struct EditorCommandRegistries;

// What the editor panes and text views of one program share, handed to each
// pane by whoever owns it (the window through its application, the
// application for its own panes): the editing preferences they show and
// change, the snippets and commands they offer, the pools their word counts,
// fold structures and command runs use, the registries of command windows
// and runs, and the notification center their documents post to. All of it
// outlives every pane.
struct EditorServices
{
    EditingPreferences &preferences;
    EditorToolStore &tools;
    WorkPools &pools;
    EditorCommandRegistries &commands;
    NotificationCenter &notifications;

    // Those in use: the running program's, else the process's own; the
    // process's notification center. For the panes and views tests make; the
    // program hands down its own.
    static EditorServices current();
};

} // namespace vantrel
