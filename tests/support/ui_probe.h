#pragma once
// Runs frames of the real workspace in the test's own Dear ImGui context and
// finds each labelled item through the library's test-engine hooks, so input
// can be injected where a user would click.
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

namespace testing_support
{

struct ProbedItem
{
    ImGuiID id = 0;
    ImRect rect;
    ImRect visibleRect; // the part not clipped away by its window
    std::string label;  // the label as submitted, "##" parts included
    std::string window; // name of the window the item was submitted in
    ImGuiItemStatusFlags status = 0;
};

class UiHarness
{
  public:
    // With fontPath, the font is loaded as the program loads it, so items land
    // where they land in the program's own window of that size.
    explicit UiHarness(ImVec2 displaySize = ImVec2(1264.0f, 761.0f), const char* fontPath = nullptr);
    ~UiHarness();

    // One frame of DrawWorkspace; items seen in it replace the last frame's.
    void Frame();
    bool done = false; // what DrawWorkspace's Exit sets

    const std::vector<ProbedItem>& Items() const;
    const ProbedItem* Find(const std::string& label) const; // first item with that label in the last frame
    std::vector<ProbedItem> ItemsInWindow(const std::string& windowNamePart) const;

    // Real mouse and keyboard events through the library's input queue, a frame each.
    void MoveTo(ImVec2 pos);
    void Click(ImVec2 pos);
    bool Click(const std::string& label); // false when no such item is in the last frame
    void Key(ImGuiKey key, bool ctrl = false, bool shift = false);
    void Type(const char* utf8);
    void HoldCtrl(bool held);
};

} // namespace testing_support
