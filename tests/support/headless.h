#pragma once
// A Dear ImGui context with no window and no renderer, set up as the program
// sets up its own: for driving the real workspace in tests and the benchmark.
#include "imgui.h"
#include "ui/workspace.h"

// Every test built on the library draws with 32-bit characters, as the program does.
static_assert(sizeof(ImWchar) == 4, "the library must be built with IMGUI_USE_WCHAR32 (cmake/imgui.cmake)");

namespace testing_support
{

// Creates and makes current a context of the given display size, with the
// program's style and, given fontPath, its font loaded as the program loads it.
inline void CreateHeadlessContext(ImVec2 displaySize, const char* fontPath)
{
    ImGui::CreateContext();
    ImGui::StyleColorsDark();
    ConfigureWorkspace();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // nothing of this layout on disk
    io.DisplaySize = displaySize;
    // No renderer here: the atlas's textures are requested but never drawn.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    if (fontPath != nullptr)
        io.Fonts->AddFontFromFileTTF(fontPath, 16.0f, nullptr, io.Fonts->GetGlyphRangesJapanese());
}

// After a frame's Render: the textures the atlas asked for count as made.
inline void AcceptTextureRequests()
{
    for (ImTextureData* tex : ImGui::GetPlatformIO().Textures)
        if (tex->Status == ImTextureStatus_WantCreate || tex->Status == ImTextureStatus_WantUpdates)
            tex->SetStatus(ImTextureStatus_OK);
        else if (tex->Status == ImTextureStatus_WantDestroy)
            tex->SetStatus(ImTextureStatus_Destroyed);
}

} // namespace testing_support
