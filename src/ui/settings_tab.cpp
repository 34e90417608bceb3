#include "workspace.h"

#include "imgui.h"
#include "settings/settings.h"

void DrawSettingsTab()
{
    ImGui::Checkbox("Enable Automatic Backups", &g_autoBackup);
    ImGui::InputInt("Backup Interval (minutes)", &g_backupInterval, 1, 100);
    if (ImGui::Button("Save Settings"))
        SaveSettings();
}
