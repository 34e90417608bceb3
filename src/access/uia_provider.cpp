// The window's answer to UI Automation: a fragment root for the client area
// and an element for every control and every row of the file list, with the
// patterns a reader acts through, and the text box's text as a document that
// reads by character, word, line, paragraph and the whole. UI Automation calls
// these on threads of its own (and so does Wine): everything is read from a
// snapshot of the last whole frame, and every action is handed to the
// window's thread through the record's queue, carried out by the next frame.
// The providers are server-side only: ProviderOptions_UseComThreading with the
// window's single-threaded apartment would marshal each call to the window's
// thread, which deadlocks under Wine 8 while the window waits for a dialog.
#include <oleacc.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "access/uia_element.h"
#include "app/app.h"

namespace
{

// UIA_ScrollPatternNoScroll, which Windows' SDK defines and MinGW-w64 does not.
const double kNoScroll = -1.0;

bool g_asked = false; // a client asked for the root: UI Automation is loaded (window's thread)
bool g_gone = false;  // the window is gone (window's thread)
// The window's own provider, which the root stands on: made on the window's
// thread when a client first asks, not on UI Automation's threads, where
// making it would wait for the window's thread.
IRawElementProviderSimple* g_host = nullptr;

// An element: a control, or a row of the file list (row >= 0).
struct Id
{
    Control control;
    int row;
};

const wchar_t* const kAutomationIds[] = {
    L"Client",   L"MenuBar",      L"FileMenu",     L"FileMenuPopup", L"Exit",         L"Tabs",
    L"FilesTab", L"BackupTab",    L"SettingsTab",  L"FilesPage",     L"FileList",     L"ShowSecrets",
    L"FileText", L"BackupPage",   L"ManualBackup", L"RestoreBackup", L"SettingsPage", L"AutoBackup",
    L"Interval", L"IntervalDown", L"IntervalUp",   L"SaveSettings"};

static_assert(sizeof(kAutomationIds) / sizeof(kAutomationIds[0]) == kControlCount,
              "an automation id for every control");

int ShownChildrenOf(const ControlFrame& frame, Control container, Control (&out)[8])
{
    int count = 0;
    for (int c = 0; c < kControlCount && count < 8; c++)
        if (InfoOf((Control)c).parent == container && frame.controls[c].shown)
            out[count++] = (Control)c;
    return count;
}

bool IsTab(Control control)
{
    return control == kFilesTab || control == kBackupTab || control == kSettingsTab;
}

Control PageOfTab(Control tab)
{
    return tab == kFilesTab ? kFilesPage : tab == kBackupTab ? kBackupPage : kSettingsPage;
}

bool Exists(const ControlFrame& frame, const Id& id)
{
    if (id.row >= 0)
        return id.control == kFileList && frame.controls[kFileList].shown && id.row < FileCountOf(frame);
    return id.control == kClient || frame.controls[id.control].shown;
}

// Whether the window has the keyboard focus, asked from any thread.
bool WindowFocused()
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    const DWORD thread = ::GetWindowThreadProcessId(g_mainWindow, nullptr);
    return thread != 0 && ::GetGUIThreadInfo(thread, &info) && info.hwndFocus == g_mainWindow;
}

bool HasFocus(const ControlFrame& frame, const Id& id)
{
    if (!WindowFocused())
        return false;
    if (id.control == kClient)
        return frame.focus == kNoControl;
    return frame.focus == id.control && (id.control != kFileList || frame.focusRow == id.row);
}

ImRect RectOf(const ControlFrame& frame, const Id& id)
{
    if (id.row >= 0)
    {
        const float top = frame.rowsTop + (float)id.row * frame.rowHeight;
        return ImRect(frame.listVisible.Min.x, top, frame.listVisible.Max.x, top + frame.rowHeight);
    }
    return frame.controls[id.control].rect;
}

bool Offscreen(const ControlFrame& frame, const Id& id)
{
    if (id.row < 0)
        return false;
    const ImRect rect = RectOf(frame, id);
    return rect.Max.y <= frame.listVisible.Min.y || rect.Min.y >= frame.listVisible.Max.y;
}

long ControlTypeOf(const Id& id)
{
    if (id.row >= 0)
        return UIA_ListItemControlTypeId;
    switch (id.control)
    {
    case kMenuBar: return UIA_MenuBarControlTypeId;
    case kFileMenuPopup: return UIA_MenuControlTypeId;
    case kFileMenu:
    case kExitItem: return UIA_MenuItemControlTypeId;
    case kTabList: return UIA_TabControlTypeId;
    case kFilesTab:
    case kBackupTab:
    case kSettingsTab: return UIA_TabItemControlTypeId;
    case kFileList: return UIA_ListControlTypeId;
    case kFileText: return UIA_DocumentControlTypeId;
    case kAutoBackup:
    case kShowSecrets: return UIA_CheckBoxControlTypeId;
    case kInterval: return UIA_EditControlTypeId;
    case kManualBackup:
    case kRestoreBackup:
    case kIntervalDown:
    case kIntervalUp:
    case kSaveSettings: return UIA_ButtonControlTypeId;
    default: return UIA_PaneControlTypeId; // the client area and the pages
    }
}

bool HasPattern(const Id& id, PATTERNID pattern)
{
    const Control c = id.control;
    if (id.row >= 0)
        return pattern == UIA_SelectionItemPatternId || pattern == UIA_ScrollItemPatternId;
    switch (pattern)
    {
    case UIA_InvokePatternId:
        return c == kExitItem || c == kManualBackup || c == kRestoreBackup || c == kIntervalDown || c == kIntervalUp ||
               c == kSaveSettings;
    case UIA_ExpandCollapsePatternId: return c == kFileMenu;
    case UIA_TogglePatternId: return c == kAutoBackup || c == kShowSecrets;
    case UIA_ValuePatternId: return c == kInterval || c == kFileText;
    case UIA_SelectionPatternId: return c == kTabList || c == kFileList;
    case UIA_SelectionItemPatternId: return IsTab(c);
    case UIA_ScrollPatternId: return c == kFileList;
    case UIA_TextPatternId: return c == kFileText;
    default: return false;
    }
}

VARIANT Text(const std::wstring& text)
{
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = ::SysAllocStringLen(text.data(), (UINT)text.size());
    if (v.bstrVal == nullptr)
        v.vt = VT_EMPTY;
    return v;
}

VARIANT Number(int n)
{
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

VARIANT Flag(bool b)
{
    VARIANT v;
    v.vt = VT_BOOL;
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

std::wstring ValueOf(const ControlFrame& frame, Control control)
{
    const DecodedText& text = frame.text->text;
    return control == kInterval ? std::to_wstring(frame.interval) : TextBetween(text, 0, TextLength(text));
}

class Element;
Element* NewElement(const Id& id);

// One element; made for each answer that names it, and gone when its last
// holder lets go. The patterns it has are those of its control.
class Element : public IRawElementProviderSimple,
                public IRawElementProviderFragment,
                public IRawElementProviderFragmentRoot,
                public IInvokeProvider,
                public IToggleProvider,
                public IValueProvider,
                public IExpandCollapseProvider,
                public ISelectionProvider,
                public ISelectionItemProvider,
                public IScrollProvider,
                public IScrollItemProvider
{
  public:
    explicit Element(const Id& id) : id_(id) {}
    virtual ~Element() = default;

    const Id& Which() const { return id_; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IRawElementProviderSimple))
            *out = static_cast<IRawElementProviderSimple*>(this);
        else if (riid == __uuidof(IRawElementProviderFragment))
            *out = static_cast<IRawElementProviderFragment*>(this);
        else if (riid == __uuidof(IRawElementProviderFragmentRoot) && id_.control == kClient)
            *out = static_cast<IRawElementProviderFragmentRoot*>(this);
        else
        {
            PATTERNID pattern = 0;
            void* as = nullptr;
            if (riid == __uuidof(IInvokeProvider))
                pattern = UIA_InvokePatternId, as = static_cast<IInvokeProvider*>(this);
            else if (riid == __uuidof(IToggleProvider))
                pattern = UIA_TogglePatternId, as = static_cast<IToggleProvider*>(this);
            else if (riid == __uuidof(IValueProvider))
                pattern = UIA_ValuePatternId, as = static_cast<IValueProvider*>(this);
            else if (riid == __uuidof(IExpandCollapseProvider))
                pattern = UIA_ExpandCollapsePatternId, as = static_cast<IExpandCollapseProvider*>(this);
            else if (riid == __uuidof(ISelectionProvider))
                pattern = UIA_SelectionPatternId, as = static_cast<ISelectionProvider*>(this);
            else if (riid == __uuidof(ISelectionItemProvider))
                pattern = UIA_SelectionItemPatternId, as = static_cast<ISelectionItemProvider*>(this);
            else if (riid == __uuidof(IScrollProvider))
                pattern = UIA_ScrollPatternId, as = static_cast<IScrollProvider*>(this);
            else if (riid == __uuidof(IScrollItemProvider))
                pattern = UIA_ScrollItemPatternId, as = static_cast<IScrollItemProvider*>(this);
            if (pattern == 0 || !HasPattern(id_, pattern))
                return E_NOINTERFACE;
            *out = as;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)::InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = ::InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return (ULONG)left;
    }

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override
    {
        if (options == nullptr)
            return E_POINTER;
        *options = ProviderOptions_ServerSideProvider;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(out, frame);
        if (ready != S_OK || !HasPattern(id_, pattern))
            return ready;
        if (pattern == UIA_TextPatternId)
        {
            *out = NewTextPattern(this);
            return S_OK;
        }
        *out = static_cast<IRawElementProviderSimple*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* value) override
    {
        if (value == nullptr)
            return E_POINTER;
        value->vt = VT_EMPTY;
        ControlFrame frame;
        const HRESULT ready = Begin(frame);
        if (ready != S_OK)
            return ready;
        const ControlInfo& info = InfoOf(id_.control);
        switch (property)
        {
        case UIA_ControlTypePropertyId: *value = Number((int)ControlTypeOf(id_)); break;
        case UIA_NamePropertyId: *value = Text(NameOf(frame)); break;
        case UIA_AutomationIdPropertyId:
            *value = Text(id_.row >= 0 ? FileNameOf(frame, id_.row) : kAutomationIds[id_.control]);
            break;
        case UIA_HasKeyboardFocusPropertyId: *value = Flag(HasFocus(frame, id_)); break;
        case UIA_IsKeyboardFocusablePropertyId: *value = Flag(id_.row >= 0 || info.focusable); break;
        // Nothing answers while a dialog of ours has the window disabled.
        case UIA_IsEnabledPropertyId: *value = Flag(WindowUsable()); break;
        case UIA_IsOffscreenPropertyId: *value = Flag(Offscreen(frame, id_)); break;
        case UIA_IsControlElementPropertyId:
        case UIA_IsContentElementPropertyId: *value = Flag(true); break;
        case UIA_IsPasswordPropertyId: *value = Flag(false); break;
        case UIA_PositionInSetPropertyId:
        case UIA_SizeOfSetPropertyId:
            if (id_.row >= 0)
                *value = Number(property == UIA_PositionInSetPropertyId ? id_.row + 1 : FileCountOf(frame));
            else if (IsTab(id_.control))
                *value = Number(property == UIA_PositionInSetPropertyId ? id_.control - kFilesTab + 1 : 3);
            break;
        case UIA_HelpTextPropertyId:
            if (id_.control == kIntervalDown)
                *value = Text(L"Decreases Backup Interval (minutes) by 1");
            else if (id_.control == kIntervalUp)
                *value = Text(L"Increases Backup Interval (minutes) by 1");
            break;
        // (Ctrl+Tab goes through all the tabs: it is no tab's own key.)
        case UIA_AcceleratorKeyPropertyId:
            if (id_.control == kFileMenu)
                *value = Text(L"Alt");
            break;
        case UIA_NativeWindowHandlePropertyId:
            if (id_.control == kClient)
                *value = Number((int)(INT_PTR)g_mainWindow);
            break;
        default: break;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** host) override
    {
        if (host == nullptr)
            return E_POINTER;
        *host = nullptr;
        // The root stands for the window's client area: the window's own
        // provider gives what a window has (its title, where it is).
        ControlFrame frame;
        if (id_.control != kClient || g_host == nullptr || !FrameSnapshot(frame))
            return S_OK;
        *host = g_host;
        g_host->AddRef();
        return S_OK;
    }

    // IRawElementProviderFragment
    HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction, IRawElementProviderFragment** out) override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(out, frame);
        if (ready != S_OK)
            return ready;
        Id to = {kNoControl, -1};
        const Control parent = id_.row >= 0 ? kFileList : InfoOf(id_.control).parent;
        switch (direction)
        {
        case NavigateDirection_Parent:
            if (parent != kNoControl)
                to = {parent, -1};
            break;
        case NavigateDirection_FirstChild:
        case NavigateDirection_LastChild: {
            const bool first = direction == NavigateDirection_FirstChild;
            if (id_.row >= 0)
                break;
            if (id_.control == kFileList)
            {
                const int count = FileCountOf(frame);
                if (count > 0)
                    to = {kFileList, first ? 0 : count - 1};
                break;
            }
            Control children[8];
            const int count = ShownChildrenOf(frame, id_.control, children);
            if (count > 0)
                to = {children[first ? 0 : count - 1], -1};
            break;
        }
        case NavigateDirection_NextSibling:
        case NavigateDirection_PreviousSibling: {
            const int step = direction == NavigateDirection_NextSibling ? 1 : -1;
            if (id_.row >= 0)
            {
                const int row = id_.row + step;
                if (row >= 0 && row < FileCountOf(frame))
                    to = {kFileList, row};
                break;
            }
            if (parent == kNoControl)
                break;
            Control siblings[8];
            const int count = ShownChildrenOf(frame, parent, siblings);
            for (int i = 0; i < count; i++)
                if (siblings[i] == id_.control && i + step >= 0 && i + step < count)
                    to = {siblings[i + step], -1};
            break;
        }
        default: return E_INVALIDARG;
        }
        if (to.control != kNoControl)
            *out = static_cast<IRawElementProviderFragment*>(NewElement(to));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(out, frame);
        if (ready != S_OK || id_.control == kClient) // the root's comes from its window
            return ready;
        const int parts[] = {UiaAppendRuntimeId, (int)id_.control, id_.row + 1};
        *out = ::SafeArrayCreateVector(VT_I4, 0, 3);
        if (*out == nullptr)
            return E_OUTOFMEMORY;
        for (LONG i = 0; i < 3; i++)
            ::SafeArrayPutElement(*out, &i, (void*)&parts[i]);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* rect) override
    {
        if (rect == nullptr)
            return E_POINTER;
        *rect = {0, 0, 0, 0};
        ControlFrame frame;
        const HRESULT ready = Begin(frame);
        if (ready != S_OK)
            return ready;
        if (!Offscreen(frame, id_))
            *rect = ScreenRect(RectOf(frame, id_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** roots) override
    {
        if (roots == nullptr)
            return E_POINTER;
        *roots = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFocus() override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(frame);
        if (ready != S_OK)
            return ready;
        if (id_.row < 0 && !InfoOf(id_.control).focusable)
            return UIA_E_INVALIDOPERATION;
        if (!WindowUsable())
            return UIA_E_ELEMENTNOTENABLED;
        AskForFocus(id_.control, id_.row);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** root) override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(root, frame);
        if (ready == S_OK)
            *root = static_cast<IRawElementProviderFragmentRoot*>(NewElement({kClient, -1}));
        return ready;
    }

    // IRawElementProviderFragmentRoot (the client area only)
    HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(out, frame);
        if (ready != S_OK)
            return ready;
        POINT point = {(LONG)x, (LONG)y};
        ::ScreenToClient(g_mainWindow, &point);
        const ImVec2 p((float)point.x, (float)point.y);
        // Into each control where it or anything in it is drawn: the open
        // menu lies outside the menu bar.
        Id at = {kClient, -1};
        for (bool deeper = true; deeper;)
        {
            deeper = false;
            Control children[8];
            const int count = ShownChildrenOf(frame, at.control, children);
            for (int i = 0; i < count && !deeper; i++)
                if (frame.controls[children[i]].area.Contains(p))
                    at = {children[i], -1}, deeper = true;
        }
        if (at.control == kFileList && frame.listVisible.Contains(p) && frame.rowHeight > 0.0f)
        {
            const int row = (int)((p.y - frame.rowsTop) / frame.rowHeight);
            if (row >= 0 && row < FileCountOf(frame))
                at.row = row;
        }
        *out = static_cast<IRawElementProviderFragment*>(NewElement(at));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(out, frame);
        if (ready == S_OK && frame.focus != kNoControl && WindowFocused())
            *out = static_cast<IRawElementProviderFragment*>(
                NewElement({frame.focus, frame.focus == kFileList ? frame.focusRow : -1}));
        return ready;
    }

    // IInvokeProvider
    HRESULT STDMETHODCALLTYPE Invoke() override
    {
        return Act([&](const ControlFrame&) { Press(); });
    }

    // IToggleProvider
    HRESULT STDMETHODCALLTYPE Toggle() override
    {
        return Act([&](const ControlFrame&) { Press(); });
    }
    HRESULT STDMETHODCALLTYPE get_ToggleState(ToggleState* state) override
    {
        return Read(state, [&](const ControlFrame& frame) {
            return (id_.control == kShowSecrets ? frame.showSecrets : frame.autoBackup) ? ToggleState_On
                                                                                        : ToggleState_Off;
        });
    }

    // IValueProvider: the interval takes a number; the text box's text is
    // read here, and edited only by typing.
    HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) override
    {
        if (value == nullptr)
            return E_INVALIDARG;
        if (id_.control != kInterval)
            return UIA_E_INVALIDOPERATION;
        wchar_t* end = nullptr;
        const long long number = wcstoll(value, &end, 10);
        if (end == value || *end != L'\0' || number < INT_MIN || number > INT_MAX)
            return E_INVALIDARG;
        return Act([&](const ControlFrame&) { AskForAction(kInterval, (int)number); });
    }
    HRESULT STDMETHODCALLTYPE get_Value(BSTR* value) override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(value, frame);
        return ready != S_OK ? ready : ReturnText(ValueOf(frame, id_.control), value);
    }
    // The text box takes typing unless its secrets are masked (nothing typed
    // is saved, but it is typed into the box).
    HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* readOnly) override
    {
        return Read(readOnly,
                    [&](const ControlFrame& frame) { return (BOOL)(id_.control == kFileText && frame.textReadOnly); });
    }

    // IExpandCollapseProvider: the File menu opens and closes as a click does.
    HRESULT STDMETHODCALLTYPE Expand() override
    {
        return Act([&](const ControlFrame& frame) {
            if (!frame.controls[kFileMenuPopup].shown)
                Press();
        });
    }
    HRESULT STDMETHODCALLTYPE Collapse() override
    {
        return Act([&](const ControlFrame& frame) {
            if (frame.controls[kFileMenuPopup].shown)
                Press();
        });
    }
    HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(ExpandCollapseState* state) override
    {
        return Read(state, [](const ControlFrame& frame) {
            return frame.controls[kFileMenuPopup].shown ? ExpandCollapseState_Expanded : ExpandCollapseState_Collapsed;
        });
    }

    // ISelectionProvider: the tab list and the file list, one chosen at most.
    HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(out, frame);
        if (ready != S_OK)
            return ready;
        Id chosen = {kNoControl, -1};
        if (id_.control == kFileList && frame.chosenRow >= 0 && frame.chosenRow < FileCountOf(frame))
            chosen = {kFileList, frame.chosenRow};
        else if (id_.control == kTabList)
            for (Control tab : {kFilesTab, kBackupTab, kSettingsTab})
                if (frame.page == PageOfTab(tab) && frame.controls[tab].shown)
                    chosen = {tab, -1};
        if (chosen.control == kNoControl)
        {
            *out = Unknowns(nullptr, 0);
            return S_OK;
        }
        IUnknown* element = static_cast<IRawElementProviderSimple*>(NewElement(chosen));
        *out = Unknowns(&element, 1);
        element->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CanSelectMultiple(BOOL* multiple) override
    {
        return Read(multiple, [](const ControlFrame&) { return FALSE; });
    }
    HRESULT STDMETHODCALLTYPE get_IsSelectionRequired(BOOL* required) override
    {
        return Read(required, [&](const ControlFrame&) { return (BOOL)(id_.control == kTabList); });
    }

    // ISelectionItemProvider: a tab, or a row (choosing it shows its file).
    HRESULT STDMETHODCALLTYPE Select() override
    {
        return Act([&](const ControlFrame&) { Press(); });
    }
    HRESULT STDMETHODCALLTYPE AddToSelection() override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(frame);
        if (ready != S_OK)
            return ready;
        if (IsSelected(frame))
            return S_OK;
        return UIA_E_INVALIDOPERATION; // one at most is chosen
    }
    HRESULT STDMETHODCALLTYPE RemoveFromSelection() override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(frame);
        if (ready != S_OK)
            return ready;
        return IsSelected(frame) ? UIA_E_INVALIDOPERATION : S_OK; // a choice is undone only by another
    }
    HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* selected) override
    {
        return Read(selected, [&](const ControlFrame& frame) { return (BOOL)IsSelected(frame); });
    }
    HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** out) override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(out, frame);
        if (ready == S_OK)
            *out = static_cast<IRawElementProviderSimple*>(NewElement({id_.row >= 0 ? kFileList : kTabList, -1}));
        return ready;
    }

    // IScrollProvider: the file list scrolls up and down as a Windows list
    // box does, a row or a page of rows at a step, the row stepped to at the top.
    HRESULT STDMETHODCALLTYPE Scroll(ScrollAmount horizontal, ScrollAmount vertical) override
    {
        if (horizontal != ScrollAmount_NoAmount)
            return UIA_E_INVALIDOPERATION;
        return Act([&](const ControlFrame& frame) {
            const int page = RowsInView(frame), top = TopRow(frame);
            int row = top;
            switch (vertical)
            {
            case ScrollAmount_LargeDecrement: row = top - page; break;
            case ScrollAmount_SmallDecrement: row = top - 1; break;
            case ScrollAmount_LargeIncrement: row = top + page; break;
            case ScrollAmount_SmallIncrement: row = top + 1; break;
            default: return;
            }
            AskToScroll(kFileList, std::clamp(row, 0, std::max(0, FileCountOf(frame) - 1)), ScrollTo::Top);
        });
    }
    HRESULT STDMETHODCALLTYPE SetScrollPercent(double horizontal, double vertical) override
    {
        if (horizontal != kNoScroll || (vertical != kNoScroll && (vertical < 0.0 || vertical > 100.0)))
            return E_INVALIDARG;
        if (vertical == kNoScroll)
            return S_OK;
        return Act([&](const ControlFrame&) { AskToScrollListTo(vertical); });
    }
    HRESULT STDMETHODCALLTYPE get_HorizontalScrollPercent(double* percent) override
    {
        return Read(percent, [](const ControlFrame&) { return kNoScroll; });
    }
    // As a reader set it while the list stays where that took it (the list
    // scrolls by whole pixels), else as far as the list is scrolled.
    HRESULT STDMETHODCALLTYPE get_VerticalScrollPercent(double* percent) override
    {
        return Read(percent, [](const ControlFrame& frame) {
            if (frame.listScrollMax <= 0.0f)
                return kNoScroll;
            if (frame.listPercent >= 0.0 && frame.listScroll == frame.listPercentScroll)
                return frame.listPercent;
            return 100.0 * frame.listScroll / frame.listScrollMax;
        });
    }
    HRESULT STDMETHODCALLTYPE get_HorizontalViewSize(double* size) override
    {
        return Read(size, [](const ControlFrame&) { return 100.0; });
    }
    HRESULT STDMETHODCALLTYPE get_VerticalViewSize(double* size) override
    {
        return Read(size, [](const ControlFrame& frame) {
            return Total(frame) > 0.0 ? std::min(100.0, 100.0 * frame.listVisible.GetHeight() / Total(frame)) : 100.0;
        });
    }
    HRESULT STDMETHODCALLTYPE get_HorizontallyScrollable(BOOL* scrollable) override
    {
        return Read(scrollable, [](const ControlFrame&) { return FALSE; });
    }
    HRESULT STDMETHODCALLTYPE get_VerticallyScrollable(BOOL* scrollable) override
    {
        return Read(scrollable,
                    [](const ControlFrame& frame) { return (BOOL)(Total(frame) > frame.listVisible.GetHeight()); });
    }

    // IScrollItemProvider: a row, brought to the nearer edge of the list.
    HRESULT STDMETHODCALLTYPE ScrollIntoView() override
    {
        return Act([&](const ControlFrame&) { AskToScroll(kFileList, id_.row, ScrollTo::Nearer); });
    }

    // The element is in the last frame: S_OK, and that frame. (Once the
    // window is gone there is no frame to copy.)
    HRESULT Begin(ControlFrame& frame) const
    {
        return FrameSnapshot(frame) && Exists(frame, id_) ? S_OK : UIA_E_ELEMENTNOTAVAILABLE;
    }
    template <typename T> HRESULT Begin(T** out, ControlFrame& frame) const
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        return Begin(frame);
    }

    std::wstring NameOf(const ControlFrame& frame) const
    {
        if (id_.row >= 0)
            return FileNameOf(frame, id_.row);
        if (id_.control == kFileText && frame.chosenRow >= 0 && frame.chosenRow < FileCountOf(frame))
            return FileNameOf(frame, frame.chosenRow);
        return WideOf(InfoOf(id_.control).name);
    }

  private:
    bool IsSelected(const ControlFrame& frame) const
    {
        return id_.row >= 0 ? frame.chosenRow == id_.row : frame.page == PageOfTab(id_.control);
    }
    void Press() const { AskForAction(id_.control, id_.row); }
    static double Total(const ControlFrame& frame) { return (double)FileCountOf(frame) * frame.rowHeight; }
    // The first row wholly in view, and how many are.
    static int TopRow(const ControlFrame& frame)
    {
        return frame.rowHeight > 0.0f
                   ? std::max(0, (int)std::ceil((frame.listVisible.Min.y - frame.rowsTop) / frame.rowHeight - 0.01f))
                   : 0;
    }
    static int RowsInView(const ControlFrame& frame)
    {
        return std::max(1, (int)(frame.listVisible.GetHeight() / std::max(1.0f, frame.rowHeight)));
    }
    // An action, handed to the window's thread; none while a dialog of ours is open.
    template <typename Do> HRESULT Act(Do act) const
    {
        ControlFrame frame;
        const HRESULT ready = Begin(frame);
        if (ready != S_OK)
            return ready;
        if (!WindowUsable())
            return UIA_E_ELEMENTNOTENABLED;
        act(frame);
        return S_OK;
    }
    template <typename T, typename Get> HRESULT Read(T* out, Get get) const
    {
        if (out == nullptr)
            return E_POINTER;
        *out = T();
        ControlFrame frame;
        const HRESULT ready = Begin(frame);
        if (ready == S_OK)
            *out = (T)get(frame);
        return ready;
    }

    Id id_;
    LONG references_ = 1;
};

Element* NewElement(const Id& id)
{
    return new Element(id);
}

// Whether the program runs under Wine: there UiaRaiseStructureChangedEvent
// ends the process that calls it (Wine 8 has it unimplemented).
bool UnderWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

void RaiseEvent(const Id& id, EVENTID event)
{
    Element* element = NewElement(id);
    ::UiaRaiseAutomationEvent(element, event);
    element->Release();
}

void RaiseChange(const Id& id, PROPERTYID property, VARIANT before, VARIANT after)
{
    Element* element = NewElement(id);
    ::UiaRaiseAutomationPropertyChangedEvent(element, property, before, after);
    element->Release();
    ::VariantClear(&before);
    ::VariantClear(&after);
}

// Under Wine 8, UI Automation hands a client each element as objects of two
// interfaces of its own, marshalled for the call. When a client lets go of the
// last object of one of them just as a call on it returns, Wine's RPC runtime
// unregisters the interface and can miss that call's end (RpcServerUnregisterIf
// and the call's completion race), so the release, and the client with it,
// waits forever (a walk of the whole tree registers and unregisters one of them
// some 1,500 times, and under load one walk in three hung). One object of each
// held marshalled for the process's life keeps both registered, so that wait
// never comes. Windows marshals nothing this way, and nothing is held there.
class WineInterfaceHold : public IUnknown
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        *out = iid == IID_IUnknown || iid == kWineUiaProvider || iid == kWineUiaNode ? this : nullptr;
        return *out != nullptr ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; } // a static object
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // The interfaces' methods (four at most); never called, as nobody is given the object.
    virtual HRESULT STDMETHODCALLTYPE Unused1() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Unused2() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Unused3() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Unused4() { return E_NOTIMPL; }

    static constexpr GUID kWineUiaProvider = {
        0x57865755, 0x6c05, 0x4522, {0x98, 0xdf, 0x4c, 0xa6, 0x58, 0xb7, 0x68, 0xef}};
    static constexpr GUID kWineUiaNode = {0xbccb6799, 0xd831, 0x4057, {0xbd, 0x50, 0x64, 0x25, 0x82, 0x3f, 0xf1, 0xa3}};
};

// On the window's thread, once, before the first element is handed out.
void HoldWineInterfaces()
{
    static WineInterfaceHold hold;
    if (!UnderWine() || FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return; // (the apartment is held for the rest of the run, as for Active Accessibility)
    for (const GUID& iid : {WineInterfaceHold::kWineUiaProvider, WineInterfaceHold::kWineUiaNode})
    {
        IStream* stream = nullptr;
        if (SUCCEEDED(::CreateStreamOnHGlobal(nullptr, TRUE, &stream)))
        {
            // Table-strong: the object's stub stays until the process ends.
            ::CoMarshalInterface(stream, iid, &hold, MSHCTX_LOCAL, nullptr, MSHLFLAGS_TABLESTRONG);
            stream->Release();
        }
    }
}

} // namespace

HRESULT ElementFrame(IRawElementProviderSimple* element, ControlFrame& frame)
{
    return static_cast<Element*>(element)->Begin(frame);
}

UiaRect ScreenRect(const ImRect& rect)
{
    POINT origin = {(LONG)rect.Min.x, (LONG)rect.Min.y};
    ::ClientToScreen(g_mainWindow, &origin);
    return {(double)origin.x, (double)origin.y, (double)(rect.Max.x - rect.Min.x), (double)(rect.Max.y - rect.Min.y)};
}

SAFEARRAY* Unknowns(IUnknown* const* items, LONG count)
{
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_UNKNOWN, 0, (ULONG)count);
    for (LONG i = 0; array != nullptr && i < count; i++)
        ::SafeArrayPutElement(array, &i, items[i]);
    return array;
}

HRESULT ReturnText(const std::wstring& text, BSTR* out)
{
    *out = ::SysAllocStringLen(text.data(), (UINT)text.size());
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

bool UiaAsked()
{
    return g_asked;
}

// For the tests in process: the root element, as WM_GETOBJECT hands it over.
IRawElementProviderSimple* NewUiaRoot()
{
    return NewElement({kClient, -1});
}

bool AnswerUiaGetObject(HWND window, WPARAM flags, LPARAM objectId, LRESULT& result)
{
    if (window != g_mainWindow || g_gone || (LONG)(DWORD)objectId != UiaRootObjectId)
        return false;
    // Loaded only now, from System32, when a client first asks.
    if (!g_asked && ::LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) == nullptr)
        return false;
    if (!g_asked)
        HoldWineInterfaces();
    g_asked = true;
    if (g_host == nullptr)
        ::UiaHostProviderFromHwnd(window, &g_host);
    Element* root = NewElement({kClient, -1});
    result = ::UiaReturnRawElementProvider(window, flags, objectId, root);
    root->Release();
    return true;
}

// UiaDisconnectAllProviders (Windows 8 on), looked up: Wine 8's UI Automation
// has none, and there the window's release below is all there is.
typedef HRESULT(WINAPI* DisconnectAllProviders)();

void DisconnectUia(HWND window)
{
    g_gone = true;
    if (!g_asked)
        return;
    // Letting go of the providers calls out to the clients that hold them,
    // which no thread may do while another waits on a message it sent (the
    // WM_CLOSE that destroyed the window, say): that one is answered first.
    if ((::InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND)
        ::ReplyMessage(0);
    ::UiaReturnRawElementProvider(window, 0, 0, nullptr); // the window's elements are released
    const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"uiautomationcore.dll"), "UiaDisconnectAllProviders");
    if (found != nullptr)
        reinterpret_cast<DisconnectAllProviders>(reinterpret_cast<void*>(found))();
    // (The window's own provider is kept: a client may still hold the root,
    // and the process ends with the window.)
}

void RaiseUiaFocus(const ControlFrame& frame)
{
    if (g_asked && frame.focus != kNoControl && ::UiaClientsAreListening())
        RaiseEvent({frame.focus, frame.focus == kFileList ? frame.focusRow : -1}, UIA_AutomationFocusChangedEventId);
}

void RaiseUiaChanges(const ControlFrame& before, const ControlFrame& after)
{
    if (!g_asked || !::UiaClientsAreListening())
        return;
    if ((after.focus != before.focus || after.focusRow != before.focusRow) && ::GetFocus() == g_mainWindow)
        RaiseUiaFocus(after);
    if (after.page != before.page && after.page != kNoControl)
    {
        for (Control tab : {kFilesTab, kBackupTab, kSettingsTab})
            if (PageOfTab(tab) == after.page)
                RaiseEvent({tab, -1}, UIA_SelectionItem_ElementSelectedEventId);
        // (Children invalidated names the element whose children they are,
        // and no runtime id.)
        if (!UnderWine())
        {
            Element* root = NewElement({kClient, -1});
            ::UiaRaiseStructureChangedEvent(root, StructureChangeType_ChildrenInvalidated, nullptr, 0);
            root->Release();
        }
    }
    if (after.chosenRow != before.chosenRow && after.chosenRow >= 0 && after.controls[kFileList].shown)
        RaiseEvent({kFileList, after.chosenRow}, UIA_SelectionItem_ElementSelectedEventId);
    if (after.autoBackup != before.autoBackup && after.controls[kAutoBackup].shown)
        RaiseChange({kAutoBackup, -1}, UIA_ToggleToggleStatePropertyId,
                    Number(before.autoBackup ? ToggleState_On : ToggleState_Off),
                    Number(after.autoBackup ? ToggleState_On : ToggleState_Off));
    if (after.showSecrets != before.showSecrets && after.controls[kShowSecrets].shown)
        RaiseChange({kShowSecrets, -1}, UIA_ToggleToggleStatePropertyId,
                    Number(before.showSecrets ? ToggleState_On : ToggleState_Off),
                    Number(after.showSecrets ? ToggleState_On : ToggleState_Off));
    if (after.interval != before.interval && after.controls[kInterval].shown)
        RaiseChange({kInterval, -1}, UIA_ValueValuePropertyId, Text(std::to_wstring(before.interval)),
                    Text(std::to_wstring(after.interval)));
    if (after.controls[kFileMenuPopup].shown != before.controls[kFileMenuPopup].shown)
    {
        RaiseChange({kFileMenu, -1}, UIA_ExpandCollapseExpandCollapseStatePropertyId,
                    Number(before.controls[kFileMenuPopup].shown ? ExpandCollapseState_Expanded
                                                                 : ExpandCollapseState_Collapsed),
                    Number(after.controls[kFileMenuPopup].shown ? ExpandCollapseState_Expanded
                                                                : ExpandCollapseState_Collapsed));
        RaiseEvent({after.controls[kFileMenuPopup].shown ? kFileMenuPopup : kFileMenu, -1},
                   after.controls[kFileMenuPopup].shown ? UIA_MenuOpenedEventId : UIA_MenuClosedEventId);
    }
    if (after.controls[kFileText].shown)
    {
        if (after.text->version != before.text->version)
            RaiseEvent({kFileText, -1}, UIA_Text_TextChangedEventId);
        if (after.caretOffset != before.caretOffset || after.selectionStart != before.selectionStart ||
            after.selectionEnd != before.selectionEnd)
            RaiseEvent({kFileText, -1}, UIA_Text_TextSelectionChangedEventId);
    }
}
