#pragma once
#include <windows.h>
#include <d3d11.h>

// Direct3D objects the user interface is drawn with; null when absent.
extern ID3D11Device* g_device;
extern ID3D11DeviceContext* g_deviceContext;
extern IDXGISwapChain* g_swapChain;
extern ID3D11RenderTargetView* g_mainRenderTargetView;

// Set when presenting or resizing finds the device removed or reset (a driver
// update, a GPU reset or switch, a remote session): nothing made on it works
// again, and the frame loop makes everything anew.
extern bool g_deviceLost;

// Set by every message the main window gets that may change what it shows;
// the frame loop draws a few frames for it and clears it.
extern bool g_windowTouched;

bool CreateRenderDevice(HWND hWnd);
bool RecoverRenderDevice(HWND hWnd);
bool IsDeviceLost(HRESULT result);
void ReleaseRenderDevice();
// The back buffers at the new size (0, 0: the client area's), with a new
// render target on them.
void ResizeSwapChain(UINT width, UINT height);
void CreateMainRenderTarget();
void ReleaseMainRenderTarget();
LRESULT WINAPI MainWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
