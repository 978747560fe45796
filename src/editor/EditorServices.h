#pragma once

namespace vantrel {

class EditingPreferences;
class EditorToolStore;
class WorkPools;
struct EditorCommandRegistries;

// What the editor panes and text views of one program share, handed to each
// pane by whoever owns it (the window through its application, the
// application for its own panes): the editing preferences they show and
// change, the snippets and commands they offer, the pools their word counts,
// fold structures and command runs use, and the registries of command
// windows and runs. All of it outlives every pane.
struct EditorServices
{
    EditingPreferences &preferences;
    EditorToolStore &tools;
    WorkPools &pools;
    EditorCommandRegistries &commands;

    // Those in use: the running program's, else the process's own. For the
    // panes and views tests make; the program hands down its own.
    static EditorServices current();
};

} // namespace vantrel
