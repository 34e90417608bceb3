#pragma once
// A UI Automation client's view of another process's window, through the flat
// API (the calls Wine 8 implements: nodes from a window, navigation with a
// true condition, properties and runtime ids).
#include <windows.h>
#include <ole2.h>
#include <uiautomation.h>

#include <string>
#include <vector>

namespace testing_support
{

// One node, released when the last copy goes. Empty when nothing was found.
class UiaElement
{
  public:
    UiaElement() = default;
    explicit UiaElement(HUIANODE node); // takes the node over
    UiaElement(const UiaElement& other) = delete;
    UiaElement& operator=(const UiaElement& other) = delete;
    UiaElement(UiaElement&& other) noexcept;
    UiaElement& operator=(UiaElement&& other) noexcept;
    ~UiaElement();

    explicit operator bool() const { return node_ != nullptr; }

    UiaElement Navigate(NavigateDirection direction) const;
    std::vector<UiaElement> Children() const;
    // The first element below this one with the automation id, depth first.
    UiaElement Find(const std::wstring& automationId) const;

    // A property: its string, number or flag (empty, -1 or false when it
    // has none or cannot be had), or the whole VARIANT and the call's result.
    std::wstring String(PROPERTYID property) const;
    int Number(PROPERTYID property) const;
    bool Flag(PROPERTYID property) const;
    HRESULT Property(PROPERTYID property, VARIANT& value) const;
    std::vector<int> RuntimeId() const;

    std::wstring Name() const { return String(UIA_NamePropertyId); }
    std::wstring AutomationId() const { return String(UIA_AutomationIdPropertyId); }
    int ControlType() const { return Number(UIA_ControlTypePropertyId); }

  private:
    HUIANODE node_ = nullptr;
};

// The window's node, as a client in another process gets it.
UiaElement UiaOfWindow(HWND window);

} // namespace testing_support
