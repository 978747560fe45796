#include "app/VantrelServices.h"

#include "editor/EditingPreferences.h"
#include "tools/EditorToolStore.h"

namespace vantrel {

VantrelServices::VantrelServices(SyncServiceFiles syncServiceFiles)
    : m_syncServiceFiles(syncServiceFiles)
{ }

// What is in use stops being handed out before it goes, in the reverse order
// of its making; the pools' destructor waits for their work.
VantrelServices::~VantrelServices() = default;

void VantrelServices::openLibrary(const QString &dataRoot)
{
    if (m_preferences)
        return;
    m_preferences = std::make_unique<EditingPreferences>(
        EditingPreferences::suiteName(dataRoot), m_notifications);
    m_preferencesInUse.emplace(*m_preferences);
    m_tools = std::make_unique<EditorToolStore>(EditorToolStore::catalogPath(dataRoot));
    m_toolsInUse.emplace(*m_tools);
}

EditingPreferences &VantrelServices::editingPreferences()
{
    return m_preferences ? *m_preferences : EditingPreferences::shared();
}

EditorToolStore &VantrelServices::editorTools()
{
    return m_tools ? *m_tools : EditorToolStore::shared();
}

EditorServices VantrelServices::editorServices()
{
    return {editingPreferences(), editorTools(), m_pools, *m_commands, m_notifications};
}

} // namespace vantrel
