#pragma once
// Inside the UI Automation provider: what its elements (uia_provider.cpp) give
// the text box's Text pattern and its ranges (uia_text.cpp).
#include "access/model.h"

#include <ole2.h>
#include <uiautomation.h>

#include <string>

// S_OK and the last whole frame while the element is in it; else
// UIA_E_ELEMENTNOTAVAILABLE (its page is not shown, or the window is gone).
HRESULT ElementFrame(IRawElementProviderSimple* element, ControlFrame& frame);

// The text box's Text pattern, which holds the element while it lives.
ITextProvider* NewTextPattern(IRawElementProviderSimple* textBox);

// A rectangle of the client area, in screen pixels.
UiaRect ScreenRect(const ImRect& rect);
// The objects in a SAFEARRAY of VT_UNKNOWN, each with a reference of its own.
SAFEARRAY* Unknowns(IUnknown* const* items, LONG count);
HRESULT ReturnText(const std::wstring& text, BSTR* out);
