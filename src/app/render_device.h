#pragma once
#include <windows.h>
#include <d3d11.h>

// Direct3D objects the user interface is drawn with; null when absent.
extern ID3D11Device* g_device;
extern ID3D11DeviceContext* g_deviceContext;
extern IDXGISwapChain* g_swapChain;
extern ID3D11RenderTargetView* g_mainRenderTargetView;

bool CreateRenderDevice(HWND hWnd);
void ReleaseRenderDevice();
void CreateMainRenderTarget();
void ReleaseMainRenderTarget();
LRESULT WINAPI MainWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
