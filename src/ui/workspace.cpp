#include "workspace.h"

#include "imgui.h"
#include "imgui_internal.h" // the library's window switcher keys

void ConfigureWorkspace()
{
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Escape leaves a text box or the menu, but never takes the focus away.
    io.ConfigNavEscapeClearFocusItem = false;
    // The focus mark shows once a key moves the focus, and goes at a click, as
    // in Windows; always, where Windows is set to show focus rectangles always.
    BOOL alwaysShowFocus = FALSE;
    ::SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &alwaysShowFocus, 0);
    io.ConfigNavCursorVisibleAlways = alwaysShowFocus != FALSE;
    // Ctrl+Tab goes through the tabs, never to the library's window switcher.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    g.ConfigNavWindowingKeyNext = 0;
    g.ConfigNavWindowingKeyPrev = 0;
}

bool g_fileMenuOpen = false;

// The tab flags that show the tab when a key or a screen reader asked for it.
// A screen reader's press moves the focus to the tab it shows, as a click does.
static ImGuiTabItemFlags SelectedIfAsked(Control tab)
{
    if (TakeAction(tab))
    {
        RequestFocus(tab);
        return ImGuiTabItemFlags_SetSelected;
    }
    return g_tabToSelect == tab ? ImGuiTabItemFlags_SetSelected : 0;
}

// The tab's body is being drawn: it is the tab shown.
static void ShowingTab(Control tab)
{
    g_shownTab = tab;
    if (g_tabToSelect == tab)
        g_tabToSelect = kNoControl;
}

void DrawWorkspace(bool& done)
{
    BeginControls();
    HandleWindowKeys();

    if (ImGui::BeginMainMenuBar())
    {
        RecordContainer(kMenuBar, ImRect(ImGui::GetWindowPos(), ImGui::GetWindowPos() + ImGui::GetWindowSize()));
        // A screen reader's press opens the menu, or closes it, as a click does.
        const bool toggle = TakeAction(kFileMenu);
        const bool closeMenu = toggle && ImGui::IsPopupOpen("File");
        if (toggle && !closeMenu)
            ImGui::OpenPopup("File");
        const bool fileOpen = ImGui::BeginMenu("File");
        g_fileMenuOpen = fileOpen;
        const ImGuiID fileItem = ImGui::GetItemID();
        const ImRect fileRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        if (fileOpen)
        {
            RecordContainer(kFileMenuPopup, ImGui::GetCurrentWindow()->Rect());
            const bool exit = ImGui::MenuItem("Exit");
            RecordControl(kExitItem);
            if (exit || TakeAction(kExitItem))
                done = true;
            if (closeMenu)
                ImGui::CloseCurrentPopup();
            ImGui::EndMenu();
        }
        // Recorded here, with the menu bar the window being drawn again.
        RecordControlAt(kFileMenu, fileItem, fileRect);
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
        const bool files = ImGui::BeginTabItem("Files", nullptr, SelectedIfAsked(kFilesTab));
        RecordControl(kFilesTab);
        if (files)
        {
            ShowingTab(kFilesTab);
            DrawFilesTab();
            ImGui::EndTabItem();
        }
        const bool backup = ImGui::BeginTabItem("Backup/Sync", nullptr, SelectedIfAsked(kBackupTab));
        RecordControl(kBackupTab);
        if (backup)
        {
            ShowingTab(kBackupTab);
            DrawBackupTab();
            ImGui::EndTabItem();
        }
        const bool settings = ImGui::BeginTabItem("Settings", nullptr, SelectedIfAsked(kSettingsTab));
        RecordControl(kSettingsTab);
        if (settings)
        {
            ShowingTab(kSettingsTab);
            DrawSettingsTab();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }

    ImGui::End();
    EndControls();
}
