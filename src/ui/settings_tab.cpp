#include "workspace.h"

#include <climits>

#include "app/app.h"
#include "imgui.h"
#include "imgui_internal.h" // the interval field's parts, key ownership and its text state
#include "settings/settings.h"

// Steps the interval, as its - and + buttons do (by 100 with Ctrl), without overflowing.
static void StepInterval(int direction, bool ctrl)
{
    const long long step = ctrl ? 100 : 1;
    const long long value = (long long)g_backupInterval + direction * step;
    g_backupInterval = (int)(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
}

void DrawSettingsTab()
{
    ImGui::Checkbox("Enable Automatic Backups", &g_autoBackup);
    RecordControl(kAutoBackup);
    if (TakeAction(kAutoBackup))
        g_autoBackup = !g_autoBackup;

    // The interval is a field with - and + buttons after it, each a control of
    // its own for the keyboard and for screen readers, laid out as the
    // library lays them out.
    const char* label = "Backup Interval (minutes)";
    ImGui::PushID(label);
    const ImGuiID field = ImGui::GetID("");
    const ImGuiID down = ImGui::GetID("-");
    const ImGuiID up = ImGui::GetID("+");
    ImGui::PopID();
    const float button = ImGui::GetFrameHeight();
    const float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
    const float fieldWidth = ImMax(1.0f, ImGui::CalcItemWidth() - (button + spacing) * 2.0f);
    // With the focus in the field, Up and Down step it, as in a Windows spin
    // box; digits typed start editing it.
    int step = TakeAction(kIntervalUp) ? 1 : TakeAction(kIntervalDown) ? -1 : 0;
    bool ctrl = ImGui::GetIO().KeyCtrl;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (FocusedControl() == kInterval)
    {
        ImGui::SetKeyOwner(ImGuiKey_UpArrow, field);
        ImGui::SetKeyOwner(ImGuiKey_DownArrow, field);
        if (ImGui::IsKeyPressed(ImGuiKey_UpArrow, ImGuiInputFlags_Repeat, field))
        {
            step = 1;
            ctrl = (ModsOfPress(ImGuiKey_UpArrow) & ImGuiMod_Ctrl) != 0;
        }
        if (ImGui::IsKeyPressed(ImGuiKey_DownArrow, ImGuiInputFlags_Repeat, field))
        {
            step = -1;
            ctrl = (ModsOfPress(ImGuiKey_DownArrow) & ImGuiMod_Ctrl) != 0;
        }
        if (g.ActiveId != field && g.IO.InputQueueCharacters.Size > 0)
        {
            ImGui::ActivateItemByID(field);
            g.NavNextActivateFlags |= ImGuiActivateFlags_PreferInput;
            for (ImWchar c : g.IO.InputQueueCharacters)
                g.IO.AddInputCharacter(c); // typed again into the field, once it is ready
        }
    }
    // A value a screen reader typed in.
    int given;
    const bool valueGiven = TakeActionValue(kInterval, given);
    if (valueGiven)
        g_backupInterval = given;
    if (step != 0 || valueGiven)
    {
        if (step != 0)
            StepInterval(step, ctrl);
        if (ImGuiInputTextState* editing = ImGui::GetInputTextState(field))
            editing->ReloadUserBufAndSelectAll();
    }
    ImGui::InputInt(label, &g_backupInterval, 1, 100);
    const ImVec2 at = ImGui::GetItemRectMin();
    RecordControlAt(kInterval, field, ImRect(at, at + ImVec2(fieldWidth, button)));
    const ImVec2 downAt = at + ImVec2(fieldWidth + spacing, 0.0f);
    RecordControlAt(kIntervalDown, down, ImRect(downAt, downAt + ImVec2(button, button)));
    const ImVec2 upAt = downAt + ImVec2(button + spacing, 0.0f);
    RecordControlAt(kIntervalUp, up, ImRect(upAt, upAt + ImVec2(button, button)));

    // Unsaved values are gone at the next start: a save that failed must say so.
    const bool save = ImGui::Button("Save Settings");
    RecordControl(kSaveSettings);
    if ((save || TakeAction(kSaveSettings)) && !SaveSettings())
        ::MessageBoxW(g_mainWindow, L"設定の保存に失敗しました。", L"エラー", MB_OK | MB_ICONERROR);
}
