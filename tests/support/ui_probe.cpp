/*
 * Drives the workspace frame by frame and records what it submits. While a frame is built, the
 * hooks gather items and labels apart; Frame then joins them by id and publishes the result as the
 * last frame, which the lookups read. The input methods queue an event and run a frame so that it
 * takes effect. The records are shared by the whole file, so only one harness should live at a
 * time.
 */
#include "support/ui_probe.h"

#include <cstdarg>
#include <map>

#include "support/headless.h"
#include "ui/workspace.h"

namespace
{

std::vector<testing_support::ProbedItem> g_currentItems; // items of the frame being built
std::vector<testing_support::ProbedItem> g_lastItems;    // items of the last finished frame
// Some items (tabs) report their label before they are added: keep labels apart.
std::map<ImGuiID, std::pair<std::string, ImGuiItemStatusFlags>> g_labels;

} // namespace

// Library hooks, compiled in by IMGUI_ENABLE_TEST_ENGINE.
void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb, const ImGuiLastItemData*)
{
    testing_support::ProbedItem item;
    item.id = id;
    item.rect = bb;
    item.window = ctx->CurrentWindow ? ctx->CurrentWindow->Name : "";
    item.visibleRect = bb;
    // Click aims at the centre of this part: of an item from y 0 to 100 in a window clipped at 40,
    // it hits y 20, not the hidden 50.
    if (ctx->CurrentWindow)
        item.visibleRect.ClipWith(ctx->CurrentWindow->ClipRect);
    g_currentItems.push_back(item);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext*, ImGuiID id, const char* label, ImGuiItemStatusFlags flags)
{
    // A null label is kept as an empty one, and a later report for the same id replaces the
    // earlier.
    g_labels[id] = {label ? label : "", flags};
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID id)
{
    // Searches the last finished frame, so an item new in the current one has no label here yet.
    // The pointer lasts until the next Frame.
    for (const testing_support::ProbedItem& item : g_lastItems)
        if (item.id == id)
            return item.label.c_str();
    return nullptr;
}

namespace testing_support
{

UiHarness::UiHarness(ImVec2 displaySize, const char* fontPath)
{
    CreateHeadlessContext(displaySize, fontPath);
    // The library calls the item hooks only while this is set, so it comes before the first frame.
    GImGui->TestEngineHookItems = true;
    // Tabs appear from the second frame on, once the tab bar has laid them out.
    Frame();
    Frame();
}

UiHarness::~UiHarness()
{
    ImGui::DestroyContext();
    // These outlive the harness; uncleared, the next one would start with items of a destroyed
    // context.
    g_currentItems.clear();
    g_lastItems.clear();
    g_labels.clear();
}

void UiHarness::Frame()
{
    ImGuiIO& io = ImGui::GetIO();
    // A fixed step keeps the library's timing independent of how fast the test runs.
    io.DeltaTime = 1.0f / 60.0f;
    // As the program's frame loop does between frames: the Files tab hears
    // when the folder it watches has changed.
    HANDLE watch = FilesTabWatch();
    // A zero timeout only polls, so a frame never waits for the folder.
    if (watch != nullptr && ::WaitForSingleObject(watch, 0) == WAIT_OBJECT_0)
        FilesTabFolderChanged();
    g_currentItems.clear();
    g_labels.clear();
    ImGui::NewFrame();
    DrawWorkspace(done);
    ImGui::Render();
    for (ProbedItem& item : g_currentItems)
    {
        // An item with no reported label keeps an empty one and status 0, but can still be found
        // by window.
        auto found = g_labels.find(item.id);
        if (found != g_labels.end())
        {
            item.label = found->second.first;
            item.status = found->second.second;
        }
    }
    AcceptTextureRequests();
    g_lastItems = g_currentItems;
}

const std::vector<ProbedItem>& UiHarness::Items() const
{
    return g_lastItems;
}

// The pointer goes stale at the next Frame, which every input method runs, so copy what is needed
// before sending input.
const ProbedItem* UiHarness::Find(const std::string& label) const
{
    for (const ProbedItem& item : g_lastItems)
        if (item.label == label)
            return &item;
    return nullptr;
}

std::vector<ProbedItem> UiHarness::ItemsInWindow(const std::string& windowNamePart) const
{
    std::vector<ProbedItem> found;
    for (const ProbedItem& item : g_lastItems)
        if (item.window.find(windowNamePart) != std::string::npos)
            found.push_back(item);
    return found;
}

void UiHarness::MoveTo(ImVec2 pos)
{
    ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
    Frame();
}

void UiHarness::Click(ImVec2 pos)
{
    MoveTo(pos);
    // Press and release get a frame each, so a click by position runs three frames with the move.
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    Frame();
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    Frame();
}

bool UiHarness::Click(const std::string& label)
{
    const ProbedItem* item = Find(label);
    if (item == nullptr)
        return false;
    Click(item->visibleRect.GetCenter());
    return true;
}

void UiHarness::HoldCtrl(bool held)
{
    // The library keeps the modifier and the physical key apart, so both are sent, as a platform
    // backend does.
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, held);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_LeftCtrl, held);
    Frame();
}

// Modifiers go down before the key and come up after it in reverse order. A plain key takes two
// frames; with Ctrl and Shift it takes six.
void UiHarness::Key(ImGuiKey key, bool ctrl, bool shift)
{
    if (ctrl)
        HoldCtrl(true);
    if (shift)
    {
        ImGui::GetIO().AddKeyEvent(ImGuiMod_Shift, true);
        ImGui::GetIO().AddKeyEvent(ImGuiKey_LeftShift, true);
        Frame();
    }
    ImGui::GetIO().AddKeyEvent(key, true);
    Frame();
    ImGui::GetIO().AddKeyEvent(key, false);
    Frame();
    if (shift)
    {
        ImGui::GetIO().AddKeyEvent(ImGuiMod_Shift, false);
        ImGui::GetIO().AddKeyEvent(ImGuiKey_LeftShift, false);
        Frame();
    }
    if (ctrl)
        HoldCtrl(false);
}

void UiHarness::Type(const char* utf8)
{
    ImGui::GetIO().AddInputCharactersUTF8(utf8);
    Frame();
}

} // namespace testing_support
