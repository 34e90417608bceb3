/*
 * Reads another program's user interface through Microsoft Active Accessibility and records the
 * events it raises. An AccElement pairs a counted reference to an IAccessible with a child id;
 * ClientOf gives the first one for a window, and Children, Find and Focus go on from there, with
 * ElementFrom turning each VARIANT answer into an element. WinEventListener runs a hook on a
 * thread of its own, whose Callback fills heard_ under mutex_ while the waiting methods look at
 * copies. The callback gets no context pointer and finds its listener through g_listener, so only
 * one listener may live at a time.
 */
#include "support/msaa.h"

#include "support/files.h"

namespace testing_support
{

// Takes a reference of its own; the caller still releases the one it holds, as ClientOf does. A
// null object makes an empty element, which the reading methods answer with an empty string, -1 or
// an empty rectangle.
AccElement::AccElement(IAccessible* object, long child) : object_(object), child_(child)
{
    if (object_ != nullptr)
        object_->AddRef();
}

AccElement::AccElement(const AccElement& other) : AccElement(other.object_, other.child_) {}

AccElement& AccElement::operator=(const AccElement& other)
{
    // The new reference is taken before the old one goes, so assigning an element to itself cannot
    // free the object midway.
    if (other.object_ != nullptr)
        other.object_->AddRef();
    if (object_ != nullptr)
        object_->Release();
    object_ = other.object_;
    child_ = other.child_;
    return *this;
}

AccElement::~AccElement()
{
    if (object_ != nullptr)
        object_->Release();
}

VARIANT AccElement::Id() const
{
    VARIANT id;
    id.vt = VT_I4;
    id.lVal = child_;
    return id;
}

static std::wstring Take(BSTR text)
{
    std::wstring taken = text != nullptr ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
    ::SysFreeString(text);
    return taken;
}

std::wstring AccElement::Name() const
{
    BSTR text = nullptr;
    // Only S_OK counts: S_FALSE is a success code too, but means there is no name.
    return object_ != nullptr && object_->get_accName(Id(), &text) == S_OK ? Take(text) : std::wstring();
}

std::wstring AccElement::Value() const
{
    BSTR text = nullptr;
    return object_ != nullptr && object_->get_accValue(Id(), &text) == S_OK ? Take(text) : std::wstring();
}

std::wstring AccElement::DefaultAction() const
{
    BSTR text = nullptr;
    return object_ != nullptr && object_->get_accDefaultAction(Id(), &text) == S_OK ? Take(text) : std::wstring();
}

long AccElement::Role() const
{
    VARIANT role;
    role.vt = VT_EMPTY;
    return object_ != nullptr && object_->get_accRole(Id(), &role) == S_OK && role.vt == VT_I4 ? role.lVal : -1;
}

long AccElement::State() const
{
    VARIANT state;
    state.vt = VT_EMPTY;
    return object_ != nullptr && object_->get_accState(Id(), &state) == S_OK && state.vt == VT_I4 ? state.lVal : -1;
}

RECT AccElement::Location() const
{
    long x = 0, y = 0, width = 0, height = 0;
    if (object_ == nullptr || object_->accLocation(&x, &y, &width, &height, Id()) != S_OK)
        return RECT{};
    return RECT{x, y, x + width, y + height};
}

HRESULT AccElement::DoDefaultAction() const
{
    return object_ != nullptr ? object_->accDoDefaultAction(Id()) : E_POINTER;
}

std::vector<AccElement> AccElement::Children() const
{
    std::vector<AccElement> children;
    long count = 0;
    // A simple child is answered for by its parent's object, so asking that object for children
    // would list the child's own siblings.
    if (object_ == nullptr || child_ != CHILDID_SELF || object_->get_accChildCount(&count) != S_OK || count <= 0)
        return children;
    std::vector<VARIANT> found((size_t)count);
    long obtained = 0;
    if (FAILED(::AccessibleChildren(object_, 0, count, found.data(), &obtained)))
        return children;
    for (long i = 0; i < obtained; i++)
        if (AccElement child = ElementFrom(object_, found[(size_t)i]))
            children.push_back(child);
    return children;
}

AccElement AccElement::Find(const std::wstring& name, long role) const
{
    for (const AccElement& child : Children())
    {
        if (child.Name() == name && (role == 0 || child.Role() == role))
            return child;
        if (child.child_ == CHILDID_SELF)
            if (AccElement below = child.Find(name, role))
                return below;
    }
    return AccElement();
}

AccElement AccElement::Focus() const
{
    if (object_ == nullptr)
        return AccElement();
    VARIANT focus;
    focus.vt = VT_EMPTY;
    if (object_->get_accFocus(&focus) != S_OK)
        return AccElement();
    const AccElement focused = ElementFrom(object_, focus);
    // No focus gives an empty element, and a child id gives one on this same object; both are
    // final. Only a separate object is asked again.
    if (!focused || focused.object_ == object_)
        return focused;
    const AccElement deeper = focused.Focus(); // an object of its own: the focus may be further in
    return deeper ? deeper : focused;
}

AccElement ElementFrom(IAccessible* container, VARIANT& answer)
{
    if (answer.vt == VT_I4)
        return AccElement(container, answer.lVal);
    if (answer.vt != VT_DISPATCH || answer.pdispVal == nullptr)
        return AccElement();
    IAccessible* object = nullptr;
    answer.pdispVal->QueryInterface(__uuidof(IAccessible), (void**)&object);
    answer.pdispVal->Release();
    // The reference in answer was released just above; marked empty, it is not released a second
    // time by a later VariantClear.
    answer.vt = VT_EMPTY;
    AccElement element(object, CHILDID_SELF);
    if (object != nullptr)
        object->Release();
    return element;
}

AccElement ClientOf(HWND window)
{
    IAccessible* object = nullptr;
    if (FAILED(::AccessibleObjectFromWindow(window, (DWORD)OBJID_CLIENT, __uuidof(IAccessible), (void**)&object)) ||
        object == nullptr)
        return AccElement();
    AccElement client(object, CHILDID_SELF);
    object->Release();
    return client;
}

// ---------------------------------------------------------------------------

static WinEventListener* g_listener = nullptr; // the one listening; its thread alone calls back

WinEventListener::WinEventListener(DWORD pid, DWORD firstEvent, DWORD lastEvent)
{
    ready_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Set before the thread starts, since Callback can run as soon as the hook is in place.
    g_listener = this;
    thread_ = std::thread(&WinEventListener::Run, this, pid, firstEvent, lastEvent);
    ::WaitForSingleObject(ready_, 10000);
}

WinEventListener::~WinEventListener()
{
    ::PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    // Run takes out the hook before it returns, so after the join no callback can still be using
    // g_listener or this object.
    thread_.join();
    ::CloseHandle(ready_);
    g_listener = nullptr;
}

void WinEventListener::Run(DWORD pid, DWORD firstEvent, DWORD lastEvent)
{
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    threadId_ = ::GetCurrentThreadId();
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue, for WM_QUIT
    // Filtered by process alone: Wine delivers nothing to a hook that also
    // asks to skip its own process.
    HWINEVENTHOOK hook =
        ::SetWinEventHook(firstEvent, lastEvent, nullptr, &WinEventListener::Callback, pid, 0, WINEVENT_OUTOFCONTEXT);
    ::SetEvent(ready_);
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0)
        ::DispatchMessageW(&msg);
    ::UnhookWinEvent(hook);
    ::CoUninitialize();
}

void CALLBACK WinEventListener::Callback(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD)
{
    // Kept in the order raised: reading the element calls into the program,
    // and the events that come meanwhile are delivered within that call.
    size_t index;
    unsigned generation;
    {
        // Held only to reserve the place in the list: a callback nested in the reads below locks
        // the same mutex, which is not recursive, and would deadlock if it were still held.
        std::lock_guard<std::mutex> lock(g_listener->mutex_);
        g_listener->heard_.push_back({event, object, child, std::wstring(), -1, -1, std::wstring()});
        index = g_listener->heard_.size() - 1;
        generation = g_listener->generation_;
    }
    Heard heard = {event, object, child, std::wstring(), -1, -1, std::wstring()};
    IAccessible* accessible = nullptr;
    VARIANT id;
    id.vt = VT_EMPTY;
    if (SUCCEEDED(::AccessibleObjectFromEvent(window, (DWORD)object, (DWORD)child, &accessible, &id)) &&
        accessible != nullptr)
    {
        AccElement element(accessible, id.vt == VT_I4 ? id.lVal : CHILDID_SELF);
        accessible->Release();
        heard.name = element.Name();
        heard.role = element.Role();
        heard.state = element.State();
        heard.value = element.Value();
    }
    std::lock_guard<std::mutex> lock(g_listener->mutex_);
    // The index counts only within one generation: if Clear ran during the read, heard_[index] may
    // be missing or belong to a newer event, and the reading is dropped.
    if (generation == g_listener->generation_ && index < g_listener->heard_.size())
        g_listener->heard_[index] = heard;
}

std::vector<WinEventListener::Heard> WinEventListener::Events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
}

void WinEventListener::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.clear();
    generation_++;
}

bool WinEventListener::WaitFor(const std::function<bool(const Heard&)>& match, DWORD timeoutMs) const
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    do
    {
        // Works on a copy, so match runs without the lock. An event can show up first with no name
        // and a role of -1, and with its details on a later round.
        for (const Heard& heard : Events())
            if (match(heard))
                return true;
        ::Sleep(20);
    } while (::GetTickCount64() < deadline);
    return false;
}

WinEventListener::Heard WinEventListener::Last(DWORD event, DWORD timeoutMs) const
{
    // Waits for the first such event only; the latest of those heard by then is returned, or one
    // with event 0 if none came.
    WaitFor([event](const Heard& heard) { return heard.event == event; }, timeoutMs);
    Heard last = {0, 0, 0, std::wstring(), -1, -1, std::wstring()};
    for (const Heard& heard : Events())
        if (heard.event == event)
            last = heard;
    return last;
}

std::string Narrow(const std::wstring& wide)
{
    return WideToUtf8Text(wide);
}

} // namespace testing_support
