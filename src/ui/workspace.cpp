#include "workspace.h"

#include "imgui.h"

void DrawWorkspace(bool& done)
{
    if (ImGui::BeginMainMenuBar())
    {
        if (ImGui::BeginMenu("File"))
        {
            if (ImGui::MenuItem("Exit"))
                done = true;
            ImGui::EndMenu();
        }
        ImGui::EndMainMenuBar();
    }

    // The panel starts below the main menu bar, so it is that much shorter than
    // the display: otherwise its bottom strip would fall outside the window.
    const float menuBarHeight = ImGui::GetFrameHeight();
    const ImVec2 displaySize = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0.0f, menuBarHeight), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(displaySize.x, displaySize.y - menuBarHeight), ImGuiCond_Always);
    ImGui::Begin("Main", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar);

    if (ImGui::BeginTabBar("MyTabBar"))
    {
        if (ImGui::BeginTabItem("Files"))
        {
            DrawFilesTab();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Backup/Sync"))
        {
            DrawBackupTab();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Settings"))
        {
            DrawSettingsTab();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }

    ImGui::End();
}
