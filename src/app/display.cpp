// The window at the display's scale and in its colours. The process is
// per-monitor DPI aware (its manifest says so), so Windows leaves all scaling
// to it: the window's size, the font, which is drawn at 16 pixels times the
// scale rather than stretched, and every size of the layout. In high contrast
// the window takes the system's colours.
#include "app/display.h"

#include <dwmapi.h>

#include <algorithm>
#include <cfloat>
#include <vector>

#include "app/resource.h"
#include "imgui.h"

UINT g_windowDpi = USER_DEFAULT_SCREEN_DPI;
bool g_highContrast = false;

static bool g_styleOutdated = false; // the display changed since the style was made
static HICON g_bigIcon = nullptr;    // the window class's icons, at g_windowDpi
static HICON g_smallIcon = nullptr;

// Windows 10 20H1 and later draw the title bar dark for this attribute
// (DWMWA_USE_IMMERSIVE_DARK_MODE, which older SDK headers lack); earlier
// systems reject it, and the title bar stays as it was.
static const DWORD kDarkTitleBar = 20;

// High contrast: the system's background colours, each with the text colour
// that is made to be read on it. The hot-track colour is a text colour meant
// for the window's background, so the window's colour reads on it in turn.
struct ColourPair
{
    ImU32 background;
    ImU32 text;
};
static ColourPair g_colourPairs[4];

// Functions newer Windows have, looked up by name so that the program still
// starts on a system without them.
template <typename F> static F User32Function(const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

UINT WindowDpi(HWND window)
{
    typedef UINT(WINAPI * GetDpiForWindowFn)(HWND);
    if (GetDpiForWindowFn getDpiForWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow"))
        if (const UINT dpi = getDpiForWindow(window))
            return dpi;
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? (UINT)dpi : USER_DEFAULT_SCREEN_DPI;
}

static int MetricForDpi(int metric, UINT dpi)
{
    typedef int(WINAPI * GetSystemMetricsForDpiFn)(int, UINT);
    if (GetSystemMetricsForDpiFn forDpi = User32Function<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi"))
        return forDpi(metric, dpi);
    return ::GetSystemMetrics(metric); // without it, every window is at the system DPI
}

static bool HighContrastOn()
{
    HIGHCONTRASTW highContrast = {};
    highContrast.cbSize = sizeof(highContrast);
    return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(highContrast), &highContrast, 0) &&
           (highContrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// The taskbar, Alt+Tab and the title bar take the class's icons; the sizes they
// ask for grow with the scale (32 and 16 pixels at 100%).
static void SetClassIcons(HWND window, UINT dpi)
{
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    HICON big = (HICON)::LoadImageW(instance, MAKEINTRESOURCEW(IDI_TESSMIRE), IMAGE_ICON, MetricForDpi(SM_CXICON, dpi),
                                    MetricForDpi(SM_CYICON, dpi), LR_DEFAULTCOLOR);
    HICON little = (HICON)::LoadImageW(instance, MAKEINTRESOURCEW(IDI_TESSMIRE), IMAGE_ICON,
                                       MetricForDpi(SM_CXSMICON, dpi), MetricForDpi(SM_CYSMICON, dpi), LR_DEFAULTCOLOR);
    ::SetClassLongPtrW(window, GCLP_HICON, (LONG_PTR)big);
    ::SetClassLongPtrW(window, GCLP_HICONSM, (LONG_PTR)little);
    DestroyClassIcons(); // the last pair, the class's no longer
    g_bigIcon = big;
    g_smallIcon = little;
}

void DestroyClassIcons()
{
    if (g_bigIcon != nullptr)
        ::DestroyIcon(g_bigIcon);
    if (g_smallIcon != nullptr)
        ::DestroyIcon(g_smallIcon);
    g_bigIcon = g_smallIcon = nullptr;
}

// Dark, as the panel below it, except in high contrast, where the system's
// colours rule. dwmapi is loaded from System32 only; should it not load, the
// title bar stays as it is.
static void UpdateTitleBar(HWND window)
{
    if (::GetModuleHandleW(L"dwmapi.dll") == nullptr &&
        ::LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) == nullptr)
        return;
    const BOOL dark = g_highContrast ? FALSE : TRUE;
    ::DwmSetWindowAttribute(window, kDarkTitleBar, &dark, sizeof(dark));
}

void FitWindowToDisplay(HWND window)
{
    g_windowDpi = WindowDpi(window);
    g_highContrast = HighContrastOn();
    g_styleOutdated = true;
    RECT rect; // its size at 100%
    if (::GetWindowRect(window, &rect))
    {
        int x = rect.left, y = rect.top;
        int width = ::MulDiv(rect.right - rect.left, (int)g_windowDpi, USER_DEFAULT_SCREEN_DPI);
        int height = ::MulDiv(rect.bottom - rect.top, (int)g_windowDpi, USER_DEFAULT_SCREEN_DPI);
        // Where that runs past the work area of its monitor (the screen less
        // the taskbar), as at 150% on a 1920x1080 laptop, it is made smaller
        // and moved inside, so its title bar and borders can be reached.
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof(monitor);
        if (::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
        {
            const RECT& work = monitor.rcWork;
            width = std::min<int>(width, work.right - work.left);
            height = std::min<int>(height, work.bottom - work.top);
            x = std::max<int>(work.left, std::min<int>(x, work.right - width));
            y = std::max<int>(work.top, std::min<int>(y, work.bottom - height));
        }
        ::SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetClassIcons(window, g_windowDpi);
    UpdateTitleBar(window);
}

static ImU32 SystemColour(int index)
{
    const COLORREF colour = ::GetSysColor(index);
    return IM_COL32(GetRValue(colour), GetGValue(colour), GetBValue(colour), 255);
}

// Windows' high-contrast colours for every element the library draws:
// backgrounds in the window's colour, text in its text colour, buttons and
// tabs in button colours, what is chosen or pressed in the highlight, what the
// mouse is over in the hot-track colour. Elements not named are not drawn.
static void UseSystemColours(ImGuiStyle& style)
{
    const ImU32 window = SystemColour(COLOR_WINDOW), text = SystemColour(COLOR_WINDOWTEXT);
    const ImU32 highlight = SystemColour(COLOR_HIGHLIGHT), highlightText = SystemColour(COLOR_HIGHLIGHTTEXT);
    const ImU32 face = SystemColour(COLOR_BTNFACE), faceText = SystemColour(COLOR_BTNTEXT);
    const ImU32 grey = SystemColour(COLOR_GRAYTEXT), hot = SystemColour(COLOR_HOTLIGHT);
    g_colourPairs[0] = {highlight, highlightText};
    g_colourPairs[1] = {hot, window};
    g_colourPairs[2] = {face, faceText};
    g_colourPairs[3] = {window, text};

    const struct
    {
        ImGuiCol element;
        ImU32 colour;
    } colours[] = {
        {ImGuiCol_Text, text},
        {ImGuiCol_TextDisabled, grey},
        {ImGuiCol_WindowBg, window},
        {ImGuiCol_ChildBg, window},
        {ImGuiCol_PopupBg, window},
        {ImGuiCol_Border, text},
        {ImGuiCol_FrameBg, window},
        {ImGuiCol_FrameBgHovered, window},
        {ImGuiCol_FrameBgActive, window},
        {ImGuiCol_TitleBg, window},
        {ImGuiCol_TitleBgActive, window},
        {ImGuiCol_TitleBgCollapsed, window},
        {ImGuiCol_MenuBarBg, window},
        {ImGuiCol_ScrollbarBg, window},
        {ImGuiCol_ScrollbarGrab, text},
        {ImGuiCol_ScrollbarGrabHovered, hot},
        {ImGuiCol_ScrollbarGrabActive, highlight},
        {ImGuiCol_CheckMark, text},
        {ImGuiCol_SliderGrab, text},
        {ImGuiCol_SliderGrabActive, highlight},
        {ImGuiCol_Button, face},
        {ImGuiCol_ButtonHovered, hot},
        {ImGuiCol_ButtonActive, highlight},
        {ImGuiCol_Header, highlight},
        {ImGuiCol_HeaderHovered, hot},
        {ImGuiCol_HeaderActive, highlight},
        {ImGuiCol_Separator, text},
        {ImGuiCol_SeparatorHovered, hot},
        {ImGuiCol_SeparatorActive, highlight},
        {ImGuiCol_ResizeGripHovered, hot},
        {ImGuiCol_ResizeGripActive, highlight},
        {ImGuiCol_InputTextCursor, text},
        {ImGuiCol_TabHovered, hot},
        {ImGuiCol_Tab, face},
        {ImGuiCol_TabSelected, highlight},
        {ImGuiCol_TabSelectedOverline, highlight},
        {ImGuiCol_TabDimmed, face},
        {ImGuiCol_TabDimmedSelected, highlight},
        {ImGuiCol_TabDimmedSelectedOverline, highlight},
        {ImGuiCol_PlotLines, text},
        {ImGuiCol_PlotLinesHovered, hot},
        {ImGuiCol_PlotHistogram, text},
        {ImGuiCol_PlotHistogramHovered, hot},
        {ImGuiCol_TableHeaderBg, face},
        {ImGuiCol_TableBorderStrong, text},
        {ImGuiCol_TableBorderLight, text},
        {ImGuiCol_TextLink, hot},
        {ImGuiCol_TextSelectedBg, highlight},
        {ImGuiCol_TreeLines, text},
        {ImGuiCol_DragDropTarget, hot},
        {ImGuiCol_NavCursor, text}, // the focus mark: paired like text, so it shows on a highlight too
        {ImGuiCol_NavWindowingHighlight, text},
    };
    for (ImVec4& colour : style.Colors)
        colour = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    for (const auto& entry : colours)
        style.Colors[entry.element] = ImGui::ColorConvertU32ToFloat4(entry.colour);
    // Controls are outlined: their faces are often the window's own colour.
    style.FrameBorderSize = 1.0f;
    style.TabBorderSize = 1.0f;
}

void ApplyDisplayStyle()
{
    ImGuiStyle& style = ImGui::GetStyle();
    ImGuiStyle fresh; // the library's sizes at 100% and its dark colours
    fresh.FontSizeBase = style.FontSizeBase;
    if (g_highContrast)
        UseSystemColours(fresh);
    const float scale = (float)g_windowDpi / (float)USER_DEFAULT_SCREEN_DPI;
    fresh.ScaleAllSizes(scale);
    // The library makes the font's glyphs at the size they are drawn at: 16
    // pixels times the scale, sharp rather than stretched.
    fresh.FontScaleDpi = scale;
    style = fresh;
    g_styleOutdated = false;
}

void UpdateDisplayStyle()
{
    if (g_styleOutdated)
        ApplyDisplayStyle();
}

// The window takes the rectangle Windows suggests (that resizes the swap
// chain), and the next frame, the first one drawn after this, is drawn at the
// new scale. A message box open meanwhile (inside a frame) leaves the style to
// that next frame too.
void OnDpiChanged(HWND window, UINT dpi, const RECT& suggested)
{
    g_windowDpi = dpi;
    g_styleOutdated = true;
    SetClassIcons(window, dpi);
    ::SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Many settings send WM_SETTINGCHANGE. Only high contrast going on or off, or
// a colour changing while it is on, changes the style.
void OnSystemColoursChanged(HWND window)
{
    const bool wasOn = g_highContrast;
    g_highContrast = HighContrastOn();
    if (g_highContrast || wasOn)
        g_styleOutdated = true;
    if (g_highContrast != wasOn)
        UpdateTitleBar(window);
}

// Whether the six indices at at draw a rectangle: four corners in two
// triangles, as the library draws every glyph and every plain fill.
static bool IsRectangle(const ImDrawIdx* at, unsigned left)
{
    return left >= 6 && at[1] == at[0] + 1 && at[2] == at[0] + 2 && at[3] == at[0] && at[4] == at[0] + 2 &&
           at[5] == at[0] + 3;
}

// The library draws all text in one colour, where Windows pairs a text colour
// with each background: a label over the highlight must be drawn in the
// highlight's text colour to be read. So after the frame is built, each shape
// in the text colour (a glyph, an outline, the focus mark) that lies within a
// background drawn before it in the same list takes that background's text
// colour. A shape is a rectangle, or a run of triangles of one colour.
void PairTextWithBackgrounds(ImDrawData* drawData)
{
    if (!g_highContrast || drawData == nullptr)
        return;
    const ImU32 rgb = ~IM_COL32_A_MASK;
    const ImU32 text = g_colourPairs[3].text & rgb;
    struct Background
    {
        ImVec2 min, max;
        ImU32 text;
    };
    static std::vector<Background> backgrounds; // of one list; kept to spare an allocation per frame
    for (ImDrawList* list : drawData->CmdLists)
    {
        backgrounds.clear();
        for (const ImDrawCmd& cmd : list->CmdBuffer)
        {
            if (cmd.UserCallback != nullptr)
                continue;
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            ImDrawVert* vtx = list->VtxBuffer.Data + cmd.VtxOffset;
            for (unsigned start = 0, end = 0; start + 3 <= cmd.ElemCount; start = end)
            {
                const ImU32 colour = vtx[idx[start]].col & rgb;
                if (IsRectangle(idx + start, cmd.ElemCount - start))
                    end = start + 6;
                else
                    for (end = start + 3; end + 3 <= cmd.ElemCount && !IsRectangle(idx + end, cmd.ElemCount - end) &&
                                          (vtx[idx[end]].col & rgb) == colour;)
                        end += 3;
                ImVec2 min(FLT_MAX, FLT_MAX), max(-FLT_MAX, -FLT_MAX);
                for (unsigned i = start; i < end; i++)
                {
                    const ImVec2 pos = vtx[idx[i]].pos;
                    min = ImVec2(pos.x < min.x ? pos.x : min.x, pos.y < min.y ? pos.y : min.y);
                    max = ImVec2(pos.x > max.x ? pos.x : max.x, pos.y > max.y ? pos.y : max.y);
                }
                if (colour != text)
                {
                    for (const ColourPair& pair : g_colourPairs)
                        if (colour == (pair.background & rgb))
                        {
                            backgrounds.push_back({min, max, pair.text & rgb});
                            break;
                        }
                    continue;
                }
                // The latest background it lies within, allowing for the
                // outlines drawn along a background's edge.
                const float edge = 2.0f;
                for (size_t b = backgrounds.size(); b-- > 0;)
                {
                    const Background& under = backgrounds[b];
                    if (min.x < under.min.x - edge || min.y < under.min.y - edge || max.x > under.max.x + edge ||
                        max.y > under.max.y + edge)
                        continue;
                    if (under.text != text)
                        for (unsigned i = start; i < end; i++)
                            vtx[idx[i]].col = (vtx[idx[i]].col & IM_COL32_A_MASK) | under.text;
                    break;
                }
            }
        }
    }
}
