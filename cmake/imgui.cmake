# Dear ImGui with its Win32 and Direct3D 11 backends, built from IMGUI_DIR.
# The library is a dependency: it is compiled without our warning flags.
function(tessmire_imgui_library name extra_definitions)
  add_library(${name} STATIC
    ${IMGUI_DIR}/imgui.cpp
    ${IMGUI_DIR}/imgui_draw.cpp
    ${IMGUI_DIR}/imgui_tables.cpp
    ${IMGUI_DIR}/imgui_widgets.cpp
    ${IMGUI_DIR}/imgui_demo.cpp
    ${IMGUI_DIR}/backends/imgui_impl_win32.cpp
    ${IMGUI_DIR}/backends/imgui_impl_dx11.cpp)
  target_include_directories(${name} SYSTEM PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/backends)
  # No gamepad support: the window takes no gamepad input, and the backend's
  # XInput handling otherwise loads and frees xinput at every run for nothing.
  # 32-bit characters: with 16-bit ones the library decodes every character
  # beyond U+FFFF (emoji, rare ideographs) as U+FFFD before a font is asked.
  # Public, so that every target built on the library agrees on ImWchar.
  target_compile_definitions(${name} PUBLIC UNICODE _UNICODE IMGUI_IMPL_WIN32_DISABLE_GAMEPAD IMGUI_USE_WCHAR32
                             ${extra_definitions})
  # The backends need these system libraries (MSVC gets them from #pragma comment);
  # those that are not KnownDLLs are delay-loaded (cmake/delay_load.cmake).
  target_link_libraries(${name} PUBLIC d3dcompiler_delayed dwmapi_delayed imm32 gdi32 user32)
endfunction()
