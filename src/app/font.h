#pragma once
#include "imgui.h"

// Adds the window's Japanese-capable font to the library's atlas, or nothing,
// in which case the library's built-in font is used.
void LoadMainFont(ImGuiIO& io);
