#pragma once
// A screen reader's view of another process's window, through Microsoft
// Active Accessibility: the elements it reads, and the events it hears.
#include <windows.h>
#include <oleacc.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support
{

// One element as a screen reader holds it: an object, and a child id in it
// (CHILDID_SELF for the object itself). Empty when nothing was found.
class AccElement
{
  public:
    AccElement() = default;
    AccElement(IAccessible* object, long child); // takes a reference of its own
    AccElement(const AccElement& other);
    AccElement& operator=(const AccElement& other);
    ~AccElement();

    explicit operator bool() const { return object_ != nullptr; }
    IAccessible* Object() const { return object_; }
    long Child() const { return child_; }
    VARIANT Id() const; // the child id as a VARIANT, for calls of one's own

    std::wstring Name() const;
    long Role() const;  // -1 when it cannot be had
    long State() const; // -1 when it cannot be had
    std::wstring Value() const;
    std::wstring DefaultAction() const;
    RECT Location() const; // in screen pixels; empty when it cannot be had
    HRESULT DoDefaultAction() const;

    // Its children, objects and simple elements alike, as AccessibleChildren gives them.
    std::vector<AccElement> Children() const;
    // The first element below this one with the name (and the role, when not 0), depth first.
    AccElement Find(const std::wstring& name, long role = 0) const;
    // The element the container says has the focus, followed down to a leaf; empty if none.
    AccElement Focus() const;

  private:
    IAccessible* object_ = nullptr;
    long child_ = CHILDID_SELF;
};

// The element a call answered with in the container: a child id there, or an
// object of its own (whose reference it takes over). Empty for anything else.
AccElement ElementFrom(IAccessible* container, VARIANT& answer);

// The client area's object, as a screen reader in another process gets it.
AccElement ClientOf(HWND window);

// Hears the window's WinEvents out of context, on a thread of its own, and
// reads each event's element there, as a screen reader does.
class WinEventListener
{
  public:
    struct Heard
    {
        DWORD event;
        LONG object;
        LONG child;
        std::wstring name; // of the element, read when the event came
        long role;
        long state;
        std::wstring value;
    };
    WinEventListener(DWORD pid, DWORD firstEvent, DWORD lastEvent);
    ~WinEventListener();
    WinEventListener(const WinEventListener&) = delete;
    WinEventListener& operator=(const WinEventListener&) = delete;

    std::vector<Heard> Events() const;
    void Clear();
    // Waits up to timeoutMs for an event heard since the last Clear to match.
    bool WaitFor(const std::function<bool(const Heard&)>& match, DWORD timeoutMs) const;
    // The last event of this kind heard since the last Clear, waiting up to timeoutMs for one.
    Heard Last(DWORD event, DWORD timeoutMs) const;

  private:
    void Run(DWORD pid, DWORD firstEvent, DWORD lastEvent);
    static void CALLBACK Callback(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD);

    mutable std::mutex mutex_;
    std::vector<Heard> heard_;
    unsigned generation_ = 0; // of heard_, new at each Clear
    DWORD threadId_ = 0;
    HANDLE ready_ = nullptr;
    std::thread thread_;
};

std::string Narrow(const std::wstring& wide);

} // namespace testing_support
