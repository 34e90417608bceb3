// The window's answer to screen readers: an IAccessible object for the client
// area and one for each container in it (the menu bar, the File menu, the tab
// list, the shown page, the file list), with the other controls and the rows
// as simple elements of their container, child ids 1, 2, ... in reading order.
// Containers also answer WM_GETOBJECT under object ids of their own, so that
// the element an event names can be found. Everything is answered from the
// record of the last whole frame and the values it was handed, on the window's
// thread: calls from other processes arrive through its message queue.
#include "access/model.h"

#include <oleacc.h>

#include <string>

#include "app/app.h"

static bool g_disconnected = false; // the window is gone

// Hands text to a caller in another module or process as a BSTR, which the caller frees. The
// length is passed along, so the copy does not stop at a null character inside the text. An empty
// text still gives a string, of length zero; null is left to mean that memory ran out.
static HRESULT ReturnText(const std::wstring& text, BSTR* out)
{
    *out = ::SysAllocStringLen(text.data(), (UINT)text.size());
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Whether the last whole frame drew the control. kNoControl is -1 and would index before the
// array, so it is turned away first.
static bool Shown(Control control)
{
    return control != kNoControl && g_lastFrame.controls[control].shown;
}

// Whether the element is where the keyboard focus is, with the window focused.
static bool HasFocus(Control control, int row)
{
    // Focus on the file list is really on one of its rows, so the row must match as well. With row
    // 2 focused, asking about the list itself (row -1) gives false, and the reader hears the row
    // rather than the list.
    return ::GetFocus() == g_mainWindow && g_lastFrame.focus == control &&
           (control != kFileList || row == g_lastFrame.focusRow);
}

// Where a row lies in the client area, worked out from the list's layout, so that rows outside the
// view have a place too. With rowsTop 40 and a row height of 20, row 3 runs from 100 to 120. The
// result is not clipped to the visible part of the list.
static ImRect RowRect(int row)
{
    const float top = g_lastFrame.rowsTop + (float)row * g_lastFrame.rowHeight;
    return ImRect(g_lastFrame.listVisible.Min.x, top, g_lastFrame.listVisible.Max.x, top + g_lastFrame.rowHeight);
}

// Expects one of the three tabs: anything that is not the first two comes out as the Settings
// page.
static Control PageOfTab(Control tab)
{
    return tab == kFilesTab ? kFilesPage : tab == kBackupTab ? kBackupPage : kSettingsPage;
}

// In client coordinates. Here and in the functions around it a row of -1 stands for the control
// itself, so the list as a whole takes its recorded rectangle and a row takes a computed one.
static ImRect RectOf(Control control, int row)
{
    return control == kFileList && row >= 0 ? RowRect(row) : g_lastFrame.controls[control].rect;
}

// Builds the MSAA state bits afresh from the last frame at every call. Rows are settled first and
// return early, because they have no entry of their own in the control table; the rest adds what
// the table says and then what belongs to single controls.
static DWORD StateOf(Control control, int row)
{
    const ControlInfo& info = InfoOf(control);
    // A dialog disables the window, and everything in it then reads as unavailable. This is the
    // same test that makes accSelect and accDoDefaultAction refuse, so the state told and the
    // behaviour agree.
    DWORD state = WindowUsable() ? 0 : STATE_SYSTEM_UNAVAILABLE;
    if (control == kFileList && row >= 0)
    {
        state |= STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_SELECTABLE;
        if (row == g_lastFrame.chosenRow)
            state |= STATE_SYSTEM_SELECTED;
        const ImRect rect = RowRect(row);
        // A row that merely touches the edge counts as out of view. With a view from 100 to 200, a
        // row from 80 to 100 is offscreen, while one from 90 to 110 is partly seen and is not.
        if (rect.Max.y <= g_lastFrame.listVisible.Min.y || rect.Min.y >= g_lastFrame.listVisible.Max.y)
            state |= STATE_SYSTEM_OFFSCREEN;
        if (HasFocus(control, row))
            state |= STATE_SYSTEM_FOCUSED;
        return state;
    }
    if (info.focusable)
        state |= STATE_SYSTEM_FOCUSABLE;
    if (HasFocus(control, -1))
        state |= STATE_SYSTEM_FOCUSED;
    // The client area is not focusable in the table, yet when the window has the keyboard and no
    // control does, the focus has to be somewhere: get_accFocus gives the client area in the same
    // case.
    if (control == kClient && ::GetFocus() == g_mainWindow && g_lastFrame.focus == kNoControl)
        state |= STATE_SYSTEM_FOCUSED;
    if (info.role == ROLE_SYSTEM_PAGETAB)
    {
        state |= STATE_SYSTEM_SELECTABLE;
        // The selected tab is the one whose page was drawn, not the one last pressed, so a press
        // shows here once a frame has drawn the new page.
        if (g_lastFrame.page == PageOfTab(control))
            state |= STATE_SYSTEM_SELECTED;
    }
    if (control == kAutoBackup && g_lastFrame.autoBackup)
        state |= STATE_SYSTEM_CHECKED;
    if (control == kShowSecrets && g_lastFrame.showSecrets)
        state |= STATE_SYSTEM_CHECKED;
    if (control == kFileText && g_lastFrame.textReadOnly)
        state |= STATE_SYSTEM_READONLY;
    if (control == kFileMenu)
        state |= STATE_SYSTEM_HASPOPUP | (Shown(kFileMenuPopup) ? STATE_SYSTEM_EXPANDED : STATE_SYSTEM_COLLAPSED);
    return state;
}

// The text box goes by the name of the chosen file, so that moving into it says which file is
// being read. Without a valid chosen row it falls back to its label in the table.
static std::wstring NameOf(Control control, int row)
{
    if (control == kFileList && row >= 0)
        return FileNameOf(g_lastFrame, row);
    if (control == kFileText && g_lastFrame.chosenRow >= 0 && g_lastFrame.chosenRow < FileCountOf(g_lastFrame))
        return FileNameOf(g_lastFrame, g_lastFrame.chosenRow);
    return WideOf(InfoOf(control).name);
}

// Declared ahead because the members reach their parent and child objects through ObjectOf, whose
// body needs the whole class to create one.
class Accessible;
static Accessible* ObjectOf(Control container);

// One container: the client area, or a container within it. They live as long
// as the process; a screen reader's references only count.
class Accessible : public IAccessible
{
  public:
    explicit Accessible(Control control) : control_(control) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        // IDispatch has to be granted although its methods decline, since MSAA hands parents and
        // children around as IDispatch pointers and clients query those for IAccessible.
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) || riid == __uuidof(IAccessible))
        {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counted with interlocked operations, and reaching zero frees nothing: the g_objects table
    // keeps each object for later requests.
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)::InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override { return (ULONG)::InterlockedDecrement(&references_); }

    // IDispatch: not offered; clients use IAccessible's own methods.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (count == nullptr)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override
    {
        if (parent == nullptr)
            return E_POINTER;
        *parent = nullptr;
        const HRESULT alive = Alive();
        if (alive != S_OK)
            return alive;
        // Above the client area comes the window's own standard object, which the system supplies.
        // For the other containers the parent in the table is itself a container, so ObjectOf has
        // an object to give.
        if (control_ == kClient)
            return ::AccessibleObjectFromWindow(g_mainWindow, (DWORD)OBJID_WINDOW, __uuidof(IDispatch), (void**)parent);
        return Hand(ObjectOf(InfoOf(control_).parent), parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override
    {
        if (count == nullptr)
            return E_POINTER;
        *count = 0;
        const HRESULT alive = Alive();
        if (alive != S_OK)
            return alive;
        *count = ChildCount();
        return S_OK;
    }
    // S_FALSE with a null pointer is the regular answer for a simple element: it has no object,
    // and the caller goes on asking this container with the same child id. Asking for the
    // container itself is an error, as it is not its own child.
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override
    {
        Control control;
        int row;
        const HRESULT found = Begin(child, out, (IDispatch*)nullptr, control, row);
        if (found != S_OK)
            return found;
        if (control == control_ && row < 0)
            return E_INVALIDARG;
        return InfoOf(control).object && row < 0 ? Hand(ObjectOf(control), out) : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        return Text(child, name, [](Control control, int row, std::wstring& text) {
            text = NameOf(control, row);
            return true;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        // Returning false from the lambda makes Text answer DISP_E_MEMBERNOTFOUND, MSAA's way of
        // saying that an element has no value. The text box gives its whole decoded text, from
        // offset 0 to its length.
        return Text(child, value, [](Control control, int row, std::wstring& text) {
            if (control == kFileText && row < 0)
                text = TextBetween(g_lastFrame.text->text, 0, TextLength(g_lastFrame.text->text));
            // The spin buttons tell the value they change, so that a press on
            // one is heard as the new value.
            else if (control == kInterval || control == kIntervalDown || control == kIntervalUp)
                text = std::to_wstring(g_lastFrame.interval);
            else
                return false;
            return true;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override
    {
        return Text(child, description, [](Control control, int, std::wstring& text) {
            if (control == kIntervalDown)
                text = L"Decreases Backup Interval (minutes) by 1";
            else if (control == kIntervalUp)
                text = L"Increases Backup Interval (minutes) by 1";
            else
                return false;
            return true;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        // Rows share the Control value of their list, so the row number alone tells a list item
        // from the list.
        return Number(child, role, [](Control control, int row) {
            return control == kFileList && row >= 0 ? (DWORD)ROLE_SYSTEM_LISTITEM : InfoOf(control).role;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        return Number(child, state, StateOf);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override
    {
        // No element has help text, but going through Text still rejects a null pointer, a bad
        // child id and a closed window with their own errors.
        return Text(child, help, [](Control, int, std::wstring&) { return false; });
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override
    {
        if (file == nullptr || topic == nullptr)
            return E_POINTER;
        *file = nullptr;
        *topic = 0;
        Control control;
        int row;
        // There are two answers to clear here, so they are cleared by hand and Find is called
        // directly instead of through Begin.
        const HRESULT found = Find(child, control, row);
        return found != S_OK ? found : DISP_E_MEMBERNOTFOUND;
    }
    // An element's own access key, as an underlined letter gives one: none
    // here. (Keys that go through the tabs or to the menu are the window's,
    // not the element's, and a reader would announce them on every element.)
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override
    {
        Control control;
        int row;
        const HRESULT found = Begin(child, shortcut, (BSTR) nullptr, control, row);
        return found != S_OK ? found : S_FALSE;
    }
    // Answers for this container's own level only: itself, a direct child or nothing. A reader
    // that gets an object back asks that object in turn, and so walks down to the focused element.
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override
    {
        const HRESULT ready = Answering(focus);
        if (ready != S_OK)
            return ready;
        if (::GetFocus() != g_mainWindow)
            return S_FALSE;
        const Control focused = g_lastFrame.focus;
        // With no control focused, the client area answers for the window; any other container has
        // nothing to report.
        if (focused == kNoControl)
            return control_ == kClient ? Element(kClient, -1, focus) : S_FALSE;
        // For the file list this gives the focused row, as a child id of the list.
        if (focused == control_)
            return Element(control_, control_ == kFileList ? g_lastFrame.focusRow : -1, focus);
        // The child of this container that holds the focused control, if any.
        for (Control inner = focused; inner != kNoControl; inner = InfoOf(inner).parent)
            if (InfoOf(inner).parent == control_)
                return Element(inner, -1, focus);
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override
    {
        // Leaves the answer empty, so the plain S_FALSE further down means that nothing is
        // selected.
        const HRESULT ready = Answering(selection);
        if (ready != S_OK)
            return ready;
        const int chosen = g_lastFrame.chosenRow;
        if (control_ == kFileList && chosen >= 0 && chosen < FileCountOf(g_lastFrame))
            return Element(kFileList, chosen, selection);
        if (control_ == kTabList)
        {
            // Eight is the size ShownChildren fills at most; a container given more children than
            // that would need the arrays here and in that function to grow together.
            Control tabs[8];
            const int count = ShownChildren(kTabList, tabs);
            for (int i = 0; i < count; i++)
                if (StateOf(tabs[i], -1) & STATE_SYSTEM_SELECTED)
                    return Element(tabs[i], -1, selection);
        }
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        // The verb follows the present state where pressing toggles: a checked box says "Uncheck"
        // and an open File menu says "Close". These cases stand before the table's fixed verb,
        // which would otherwise win for them.
        return Text(child, action, [](Control control, int row, std::wstring& text) {
            if (control == kFileList && row >= 0)
                text = L"Open";
            else if (control == kAutoBackup)
                text = g_lastFrame.autoBackup ? L"Uncheck" : L"Check";
            else if (control == kShowSecrets)
                text = g_lastFrame.showSecrets ? L"Uncheck" : L"Check";
            else if (control == kFileMenu)
                text = Shown(kFileMenuPopup) ? L"Close" : L"Open";
            else if (InfoOf(control).does != nullptr && (control != kFileList || row >= 0))
                text = InfoOf(control).does;
            else
                return false;
            return true;
        });
    }
    // Checks everything before asking for anything, so a refused call leaves no half of itself
    // behind. S_OK means the request is queued; the state changes when a later frame carries it
    // out.
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override
    {
        Control control;
        int row;
        const HRESULT found = Find(child, control, row);
        if (found != S_OK)
            return found;
        const bool selectable = (control == kFileList && row >= 0) || InfoOf(control).role == ROLE_SYSTEM_PAGETAB;
        // Adding to, extending or removing from a selection is refused, because the list and the
        // tabs have one chosen element each. Flags of 0 pass and do nothing.
        if ((flags & ~(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION)) != 0 ||
            ((flags & SELFLAG_TAKESELECTION) && !selectable))
            return E_INVALIDARG;
        if ((flags & SELFLAG_TAKEFOCUS) && !(StateOf(control, row) & STATE_SYSTEM_FOCUSABLE))
            return E_INVALIDARG;
        if (!WindowUsable())
            return E_ACCESSDENIED;
        // Choosing a row or a tab is the same as pressing it. The press and the focus are kept
        // apart while they wait, so both flags may be given in one call.
        if (flags & SELFLAG_TAKESELECTION)
            AskForAction(control, row);
        if (flags & SELFLAG_TAKEFOCUS)
            AskForFocus(control, row);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override
    {
        if (left == nullptr || top == nullptr || width == nullptr || height == nullptr)
            return E_POINTER;
        *left = *top = *width = *height = 0;
        Control control;
        int row;
        const HRESULT found = Find(child, control, row);
        if (found != S_OK)
            return found;
        // Uses the control's own rectangle rather than its area, so the menu bar keeps its size
        // while the menu hangs open below it. Only the corner is converted to screen coordinates;
        // width and height are the same in both. A scrolled-out row gives the place it would have.
        const ImRect rect = RectOf(control, row);
        POINT origin = {(LONG)rect.Min.x, (LONG)rect.Min.y};
        ::ClientToScreen(g_mainWindow, &origin);
        *left = origin.x;
        *top = origin.y;
        *width = (long)(rect.Max.x - rect.Min.x);
        *height = (long)(rect.Max.y - rect.Min.y);
        return S_OK;
    }
    // Moves in reading order. Up, down, left and right are treated as previous and next, since
    // children are numbered in one sequence and not by where they are drawn. S_FALSE with an empty
    // answer marks the end of the sequence.
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override
    {
        if (end == nullptr)
            return E_POINTER;
        end->vt = VT_EMPTY;
        Control control;
        int row;
        const HRESULT found = Find(start, control, row);
        if (found != S_OK)
            return found;
        const bool self = control == control_ && row < 0;
        if (direction == NAVDIR_FIRSTCHILD || direction == NAVDIR_LASTCHILD)
        {
            // First and last child are asked of the container itself, with CHILDID_SELF.
            if (!self)
                return E_INVALIDARG;
            const long count = ChildCount();
            if (count == 0)
                return S_FALSE;
            return ChildElement(direction == NAVDIR_FIRSTCHILD ? 1 : count, end);
        }
        long step;
        switch (direction)
        {
        case NAVDIR_NEXT:
        case NAVDIR_DOWN:
        case NAVDIR_RIGHT: step = 1; break;
        case NAVDIR_PREVIOUS:
        case NAVDIR_UP:
        case NAVDIR_LEFT: step = -1; break;
        default: return E_INVALIDARG;
        }
        if (self)
        {
            // This container among its own siblings: its parent knows them.
            if (control_ == kClient)
                return S_FALSE;
            // The container's place among its siblings comes from the numbering used for events.
            // If the menu bar, the tab list and a page are shown, the tab list is child 2 of the
            // client area, and going to the next asks the parent for child 3, the page.
            LONG objectId, childId;
            EventTarget(control_, -1, objectId, childId);
            VARIANT me;
            me.vt = VT_I4;
            me.lVal = childId;
            return ObjectOf(InfoOf(control_).parent)->accNavigate(direction, me, end);
        }
        // Find has accepted the start, so it lies between 1 and the child count, and one step can
        // leave that range by no more than one.
        const long target = start.lVal + step;
        if (target < 1 || target > ChildCount())
            return S_FALSE;
        return ChildElement(target, end);
    }
    // Goes down one level per call: a child container comes back as an object, which the caller
    // then asks about the same point.
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* at) override
    {
        const HRESULT ready = Answering(at);
        if (ready != S_OK)
            return ready;
        POINT point = {x, y};
        ::ScreenToClient(g_mainWindow, &point);
        const ImVec2 p((float)point.x, (float)point.y);
        // The area takes in everything drawn inside the container, so a point on the open File
        // menu, which lies outside the menu bar's own rectangle, still leads through the menu bar
        // to the menu.
        if (!g_lastFrame.controls[control_].area.Contains(p))
            return S_FALSE;
        if (control_ == kFileList)
        {
            // Rows are looked for only where they show through; a point on the frame around them
            // belongs to the list itself. The height is zero until a list has been recorded and
            // must not be divided by.
            if (g_lastFrame.listVisible.Contains(p) && g_lastFrame.rowHeight > 0.0f)
            {
                const int row = (int)((p.y - g_lastFrame.rowsTop) / g_lastFrame.rowHeight);
                if (row >= 0 && row < FileCountOf(g_lastFrame))
                    return Element(kFileList, row, at);
            }
        }
        else
        {
            Control children[8];
            const int count = ShownChildren(control_, children);
            // The first match wins where areas overlap. The menu bar comes before the tab list and
            // the pages in the Control order, so an open menu is found ahead of what it covers.
            for (int i = 0; i < count; i++)
                if (g_lastFrame.controls[children[i]].area.Contains(p))
                    return Element(children[i], -1, at);
        }
        at->vt = VT_I4;
        at->lVal = CHILDID_SELF;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        Control control;
        int row;
        const HRESULT found = Find(child, control, row);
        if (found != S_OK)
            return found;
        // The list has no action of its own but each of its rows does, although the table, which
        // has one entry for both, gives none.
        const bool pressable = control == kFileList ? row >= 0 : InfoOf(control).does != nullptr;
        if (!pressable)
            return DISP_E_MEMBERNOTFOUND;
        // Refused at once rather than kept: a press kept until the dialog
        // closes would do something the user no longer expects.
        if (!WindowUsable())
            return E_ACCESSDENIED;
        // Queued for the drawing code, which takes it when it next draws that control. A caller
        // that needs the outcome waits for the event announcing it.
        AskForAction(control, row);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

  private:
    // S_OK while this container is in the window as last drawn.
    HRESULT Alive() const
    {
        // Comes before any look at the record, so that a closed window is told apart from a
        // container that is merely not drawn now, such as the page of another tab. The latter
        // works again once it is shown.
        if (g_disconnected)
            return RPC_E_DISCONNECTED;
        return control_ == kClient || Shown(control_) ? S_OK : E_INVALIDARG;
    }

    // A call that answers with a VARIANT about this container: the answer
    // empty until there is one, and S_OK when there can be one.
    HRESULT Answering(VARIANT* answer) const
    {
        if (answer == nullptr)
            return E_POINTER;
        answer->vt = VT_EMPTY;
        return Alive();
    }

    // Rows scrolled out of view count as children, while controls that were not drawn do not.
    long ChildCount() const
    {
        Control children[8];
        return control_ == kFileList ? FileCountOf(g_lastFrame) : ShownChildren(control_, children);
    }

    // The element a child id names in this container: the container itself
    // for CHILDID_SELF, a control or a row of the file list.
    HRESULT Find(const VARIANT& child, Control& control, int& row) const
    {
        const HRESULT alive = Alive();
        if (alive != S_OK)
            return alive;
        // Child ids arrive as VT_I4 and no other type is converted.
        if (child.vt != VT_I4)
            return E_INVALIDARG;
        control = control_;
        row = -1;
        if (child.lVal == CHILDID_SELF)
            return S_OK;
        if (control_ == kFileList)
        {
            // Ids start at 1 because 0 is CHILDID_SELF: row 0 is child 1, and in a list of 5 files
            // the last valid id is 5, for row 4.
            if (child.lVal < 1 || child.lVal > FileCountOf(g_lastFrame))
                return E_INVALIDARG;
            row = child.lVal - 1;
            return S_OK;
        }
        Control children[8];
        const int count = ShownChildren(control_, children);
        if (child.lVal < 1 || child.lVal > count)
            return E_INVALIDARG;
        // An id is a place among the children shown now, not a lasting identity: in another frame,
        // with other controls shown, the same number can name another control.
        control = children[child.lVal - 1];
        return S_OK;
    }

    // The element as a VARIANT: an object for a container, else its child id here.
    HRESULT Element(Control control, int row, VARIANT* out) const
    {
        if (control == control_ && row < 0)
        {
            out->vt = VT_I4;
            out->lVal = CHILDID_SELF;
            return S_OK;
        }
        // The control must be this container, a direct child of it, or a row when this is the file
        // list. EventTarget numbers an element within its own parent, so an id for anything deeper
        // would mean nothing to the caller here.
        if (InfoOf(control).object && row < 0)
        {
            out->vt = VT_DISPATCH;
            return Hand(ObjectOf(control), &out->pdispVal);
        }
        LONG objectId, childId;
        EventTarget(control, row, objectId, childId);
        out->vt = VT_I4;
        out->lVal = childId;
        return S_OK;
    }

    // The id must already be within 1 and ChildCount, as accNavigate makes sure; it is not checked
    // again before it indexes the array.
    HRESULT ChildElement(long childId, VARIANT* out) const
    {
        if (control_ == kFileList)
            return Element(kFileList, childId - 1, out);
        Control children[8];
        ShownChildren(control_, children);
        return Element(children[childId - 1], -1, out);
    }

    static HRESULT Hand(Accessible* object, IDispatch** out)
    {
        *out = object;
        // The reference belongs to the caller, who releases it, as COM asks of every interface
        // pointer handed out.
        object->AddRef();
        return S_OK;
    }

    // A call about the element child names that answers into out: E_POINTER
    // without an answer to give, else out cleared and the element found.
    template <typename T> HRESULT Begin(const VARIANT& child, T* out, T cleared, Control& control, int& row) const
    {
        // Clearing comes before Find, so a caller that ignores the error reads an empty answer and
        // not leftover memory. T is deduced from both out and cleared, which is why callers cast
        // their nullptr.
        if (out == nullptr)
            return E_POINTER;
        *out = cleared;
        return Find(child, control, row);
    }

    // The shared path of the calls that answer with a string: get receives the element found and
    // returns false when it has no such property.
    template <typename Get> HRESULT Text(const VARIANT& child, BSTR* out, Get get) const
    {
        Control control;
        int row;
        const HRESULT found = Begin(child, out, (BSTR) nullptr, control, row);
        if (found != S_OK)
            return found;
        std::wstring text;
        if (!get(control, row, text))
            return DISP_E_MEMBERNOTFOUND;
        return ReturnText(text, out);
    }

    template <typename Get> HRESULT Number(const VARIANT& child, VARIANT* out, Get get) const
    {
        VARIANT empty;
        empty.vt = VT_EMPTY;
        Control control;
        int row;
        const HRESULT found = Begin(child, out, empty, control, row);
        if (found != S_OK)
            return found;
        out->vt = VT_I4;
        // State bits are unsigned and VT_I4 is signed; the cast keeps the bits as they are.
        out->lVal = (LONG)get(control, row);
        return S_OK;
    }

    Control control_;
    // Starts at 0 because the table's own pointer is not counted; LresultFromObject and Hand
    // account for the references that go out.
    LONG references_ = 0;
};

// Indexed by Control. Entries stay null until a container is first needed, and those of simple
// elements stay null for good.
static Accessible* g_objects[kControlCount] = {};

// Makes the object on first use and returns the same one from then on, so a reader comparing
// pointers sees one identity per container. There is no lock, so it must be called on the window's
// thread.
static Accessible* ObjectOf(Control container)
{
    if (g_objects[container] == nullptr)
        g_objects[container] = new Accessible(container);
    return g_objects[container];
}

// The libraries the answer needs are Windows' own and loaded only from
// System32, when a screen reader first asks; COM is set up then too.
static bool AccessibilityAvailable()
{
    // -1 means not tried yet. Either outcome is kept, so a library that fails to load is not tried
    // again at each request.
    static int available = -1;
    if (available < 0)
    {
        available = 1;
        for (const wchar_t* dll : {L"ole32.dll", L"oleaut32.dll", L"oleacc.dll"})
            if (::LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) == nullptr)
                available = 0;
        if (available)
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); // held for the rest of the run
    }
    return available == 1;
}

bool AnswerGetObject(HWND window, WPARAM flags, LPARAM objectId, LRESULT& result)
{
    // UI Automation has the first say; what it turns down goes on to MSAA.
    if (AnswerUiaGetObject(window, flags, objectId, result))
        return true;
    // Object ids come as 32-bit values, negative ones included, in a wider lParam.
    const Control container = ContainerOfObjectId((LONG)(DWORD)objectId);
    // ContainerOfObjectId accepts the client area and the containers' own ids. OBJID_WINDOW, which
    // is 0, gives kNoControl, so the system's default answer serves the window frame. The
    // libraries are checked last and so are loaded only for a request that will be answered.
    if (window != g_mainWindow || g_disconnected || container == kNoControl || !AccessibilityAvailable())
        return false;
    // Wraps the object for the asking process in a value that the window procedure must return
    // unchanged as the message's result.
    result = ::LresultFromObject(__uuidof(IAccessible), flags, static_cast<IAccessible*>(ObjectOf(container)));
    return true;
}

void DisconnectAccessibility()
{
    // The snapshots for other threads are closed first, then this file's flag is set, and only
    // then are connections cut, so a call arriving in between already meets the disconnected
    // answer.
    ForgetFrames();
    g_disconnected = true;
    DisconnectUia(g_mainWindow);
    // Cuts the connections held by other processes. The objects themselves remain, and a pointer
    // still held inside this process gets RPC_E_DISCONNECTED from Alive.
    for (Accessible* object : g_objects)
        if (object != nullptr)
            ::CoDisconnectObject(object, 0);
}
