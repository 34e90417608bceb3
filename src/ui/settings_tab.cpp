#include "workspace.h"

#include "app/app.h"
#include "imgui.h"
#include "settings/settings.h"

void DrawSettingsTab()
{
    ImGui::Checkbox("Enable Automatic Backups", &g_autoBackup);
    ImGui::InputInt("Backup Interval (minutes)", &g_backupInterval, 1, 100);
    // Unsaved values are gone at the next start: a save that failed must say so.
    if (ImGui::Button("Save Settings") && !SaveSettings())
        ::MessageBoxW(g_mainWindow, L"設定の保存に失敗しました。", L"エラー", MB_OK | MB_ICONERROR);
}
