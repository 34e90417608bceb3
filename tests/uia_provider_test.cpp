// The UI Automation provider in process, over frames of the real workspace:
// its pattern interfaces called from a thread of their own, as UI Automation
// calls them (Wine 8's client side aborts on every pattern call, so a client in
// another process cannot make them), with the window's thread drawing frames
// in between; and the events it raises, caught where they leave the program.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ole2.h>
#include <oleacc.h>
#include <uiautomation.h>

#include "access/model.h"
#include "app/app.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/import_patch.h"
#include "support/msaa.h"
#include "support/ui_probe.h"
#include "ui/workspace.h"

HWND g_mainWindow = nullptr; // the window the elements belong to

extern "C" void* __imp_UiaClientsAreListening;
extern "C" void* __imp_UiaRaiseAutomationEvent;
extern "C" void* __imp_UiaRaiseAutomationPropertyChangedEvent;
extern "C" void* __imp_UiaRaiseStructureChangedEvent;

using namespace testing_support;

namespace
{

// "First line", a line of Japanese and an emoji outside the BMP ended by
// "\r\n", and a last line without a break.
const char kText[] = "First line\n\xE4\xBA\x8C\xE8\xA1\x8C\xE7\x9B\xAE has \xF0\x9F\x98\x80 words\r\nthird";
const wchar_t kLine2[] = L"\x4E8C\x884C\x76EE has \xD83D\xDE00 words\r\n";

// Runs the calls on a thread of their own, as UI Automation does, and waits.
void OnWorker(const std::function<void()>& calls)
{
    std::thread worker(calls);
    worker.join();
}

// A held COM pointer, released at the end of its scope.
template <typename T> struct Held
{
    T* p = nullptr;
    Held() = default;
    explicit Held(T* taken) : p(taken) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held(Held&& other) noexcept : p(other.p) { other.p = nullptr; }
    Held& operator=(Held&& other) noexcept
    {
        if (this != &other)
        {
            if (p != nullptr)
                p->Release();
            p = other.p;
            other.p = nullptr;
        }
        return *this;
    }
    ~Held()
    {
        if (p != nullptr)
            p->Release();
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

std::wstring StringProperty(IRawElementProviderSimple* element, PROPERTYID property)
{
    VARIANT v;
    v.vt = VT_EMPTY;
    std::wstring text;
    if (element->GetPropertyValue(property, &v) == S_OK && v.vt == VT_BSTR)
        text.assign(v.bstrVal, ::SysStringLen(v.bstrVal));
    ::VariantClear(&v);
    return text;
}

int NumberProperty(IRawElementProviderSimple* element, PROPERTYID property)
{
    VARIANT v;
    v.vt = VT_EMPTY;
    const int number = element->GetPropertyValue(property, &v) == S_OK && v.vt == VT_I4 ? v.lVal : -1;
    ::VariantClear(&v);
    return number;
}

bool FlagProperty(IRawElementProviderSimple* element, PROPERTYID property)
{
    VARIANT v;
    v.vt = VT_EMPTY;
    const bool flag = element->GetPropertyValue(property, &v) == S_OK && v.vt == VT_BOOL && v.boolVal != VARIANT_FALSE;
    ::VariantClear(&v);
    return flag;
}

Held<IRawElementProviderSimple> Simple(IRawElementProviderFragment* fragment)
{
    IRawElementProviderSimple* simple = nullptr;
    fragment->QueryInterface(__uuidof(IRawElementProviderSimple), (void**)&simple);
    return Held<IRawElementProviderSimple>(simple);
}

// The element with the automation id below the element, depth first.
Held<IRawElementProviderSimple> Find(IRawElementProviderSimple* from, const std::wstring& automationId)
{
    IRawElementProviderFragment* fragment = nullptr;
    if (FAILED(from->QueryInterface(__uuidof(IRawElementProviderFragment), (void**)&fragment)))
        return Held<IRawElementProviderSimple>();
    IRawElementProviderFragment* child = nullptr;
    fragment->Navigate(NavigateDirection_FirstChild, &child);
    fragment->Release();
    while (child != nullptr)
    {
        Held<IRawElementProviderSimple> simple = Simple(child);
        if (StringProperty(simple.p, UIA_AutomationIdPropertyId) == automationId)
        {
            child->Release();
            return simple;
        }
        Held<IRawElementProviderSimple> below = Find(simple.p, automationId);
        if (below)
        {
            child->Release();
            return below;
        }
        IRawElementProviderFragment* next = nullptr;
        child->Navigate(NavigateDirection_NextSibling, &next);
        child->Release();
        child = next;
    }
    return Held<IRawElementProviderSimple>();
}

template <typename T> Held<T> Pattern(IRawElementProviderSimple* element, PATTERNID pattern)
{
    IUnknown* provider = nullptr;
    T* typed = nullptr;
    if (element->GetPatternProvider(pattern, &provider) == S_OK && provider != nullptr)
    {
        provider->QueryInterface(__uuidof(T), (void**)&typed);
        provider->Release();
    }
    return Held<T>(typed);
}

std::wstring Text(ITextRangeProvider* range)
{
    BSTR text = nullptr;
    std::wstring out;
    if (range->GetText(-1, &text) == S_OK && text != nullptr)
        out.assign(text, ::SysStringLen(text));
    ::SysFreeString(text);
    return out;
}

// The ranges of a SAFEARRAY the provider answered with (taken over).
std::vector<ITextRangeProvider*> Ranges(SAFEARRAY* array)
{
    std::vector<ITextRangeProvider*> ranges;
    if (array == nullptr)
        return ranges;
    LONG low = 0, high = -1;
    ::SafeArrayGetLBound(array, 1, &low);
    ::SafeArrayGetUBound(array, 1, &high);
    for (LONG i = low; i <= high; i++)
    {
        IUnknown* item = nullptr;
        ::SafeArrayGetElement(array, &i, &item);
        ITextRangeProvider* range = nullptr;
        if (item != nullptr)
        {
            item->QueryInterface(__uuidof(ITextRangeProvider), (void**)&range);
            item->Release();
        }
        ranges.push_back(range);
    }
    ::SafeArrayDestroy(array);
    return ranges;
}

std::wstring SelectedText(ITextProvider* text)
{
    SAFEARRAY* selection = nullptr;
    EXPECT_EQ(text->GetSelection(&selection), S_OK);
    std::wstring out = L"<none>";
    for (ITextRangeProvider* range : Ranges(selection))
    {
        out = Text(range);
        range->Release();
    }
    return out;
}

// The text from the document's start to the caret: where the caret is, as a reader finds it.
std::wstring BeforeCaret(ITextProvider* text)
{
    SAFEARRAY* selection = nullptr;
    text->GetSelection(&selection);
    std::vector<ITextRangeProvider*> ranges = Ranges(selection);
    if (ranges.size() != 1)
        return L"<" + std::to_wstring(ranges.size()) + L" ranges>";
    ITextRangeProvider* document = nullptr;
    text->get_DocumentRange(&document);
    document->MoveEndpointByRange(TextPatternRangeEndpoint_End, ranges[0], TextPatternRangeEndpoint_Start);
    const std::wstring before = Text(document);
    document->Release();
    ranges[0]->Release();
    return before;
}

// Every unit of the document, in order, as a reader reads it unit by unit.
std::vector<std::wstring> ReadBy(ITextProvider* text, TextUnit unit)
{
    std::vector<std::wstring> read;
    ITextRangeProvider* range = nullptr;
    text->get_DocumentRange(&range);
    range->MoveEndpointByRange(TextPatternRangeEndpoint_End, range, TextPatternRangeEndpoint_Start);
    for (int moved = 1; moved == 1 && read.size() < 100;)
    {
        range->ExpandToEnclosingUnit(unit);
        read.push_back(Text(range));
        range->Move(unit, 1, &moved);
    }
    range->Release();
    return read;
}

class UiaProviderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RemoveTree(GeminiFolder());
        MakeFolder(GeminiFolder());
        ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"gemini.md"), kText));
        WNDCLASSEXW wc = {
            sizeof(wc), 0,       ::DefWindowProcW,         0,      0, ::GetModuleHandleW(nullptr), nullptr, nullptr,
            nullptr,    nullptr, L"UiaProviderTestWindow", nullptr};
        ::RegisterClassExW(&wc);
        g_mainWindow = ::CreateWindowExW(0, wc.lpszClassName, L"Tessmire", WS_OVERLAPPEDWINDOW, 100, 100, 640, 400,
                                         nullptr, nullptr, wc.hInstance, nullptr);
        ::ShowWindow(g_mainWindow, SW_SHOWNORMAL);
        ::SetForegroundWindow(g_mainWindow);
        ::SetFocus(g_mainWindow);
        g_autoBackup = false;
        g_backupInterval = 60;
        ui.reset(new UiHarness());
        Frames(3);
        root.p = NewUiaRoot();
    }
    void TearDown() override
    {
        root = Held<IRawElementProviderSimple>();
        ui.reset();
        ::DestroyWindow(g_mainWindow);
        g_mainWindow = nullptr;
        RemoveTree(GeminiFolder());
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; i++)
            ui->Frame();
    }

    // Frames until the condition holds, at most 20.
    bool FramesUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 20 && !done(); i++)
            ui->Frame();
        return done();
    }

    // A client asks for the window, as UI Automation does with WM_GETOBJECT.
    void ClientAsks()
    {
        LRESULT answer = 0;
        ASSERT_TRUE(AnswerGetObject(g_mainWindow, 0, (LPARAM)UiaRootObjectId, answer));
        ASSERT_TRUE(UiaAsked());
    }

    // The file chosen through its list item, and the text box given the focus.
    void ChooseTheFileAndEditIt()
    {
        OnWorker([&] {
            Held<IRawElementProviderSimple> row = Find(root.p, L"gemini.md");
            ASSERT_TRUE(row);
            EXPECT_EQ(Pattern<ISelectionItemProvider>(row.p, UIA_SelectionItemPatternId)->Select(), S_OK);
        });
        ASSERT_TRUE(FramesUntil([] { return g_selectedFile == 0; }));
        OnWorker([&] {
            Held<IRawElementProviderSimple> box = Find(root.p, L"FileText");
            IRawElementProviderFragment* fragment = nullptr;
            box->QueryInterface(__uuidof(IRawElementProviderFragment), (void**)&fragment);
            EXPECT_EQ(fragment->SetFocus(), S_OK);
            fragment->Release();
        });
        ASSERT_TRUE(FramesUntil([] { return FocusedControl() == kFileText; }));
        Frames(2);
    }

    std::unique_ptr<UiHarness> ui;
    Held<IRawElementProviderSimple> root;
};

// The text read as a reader reads it: by line, word and character, the
// emoji one character, the whole as the document and as the value.
TEST_F(UiaProviderTest, TheTextReadsByLineWordAndCharacter)
{
    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    ASSERT_NO_FATAL_FAILURE(ChooseTheFileAndEditIt());
    OnWorker([&] {
        Held<IRawElementProviderSimple> box = Find(root.p, L"FileText");
        ASSERT_TRUE(box);
        EXPECT_EQ(StringProperty(box.p, UIA_NamePropertyId), L"gemini.md");
        EXPECT_EQ(NumberProperty(box.p, UIA_ControlTypePropertyId), UIA_DocumentControlTypeId);
        Held<ITextProvider> text = Pattern<ITextProvider>(box.p, UIA_TextPatternId);
        ASSERT_TRUE(text);
        ITextRangeProvider* document = nullptr;
        ASSERT_EQ(text->get_DocumentRange(&document), S_OK);
        const std::wstring whole = std::wstring(L"First line\n") + kLine2 + L"third";
        EXPECT_EQ(Text(document), whole);

        EXPECT_EQ(ReadBy(text.p, TextUnit_Line), (std::vector<std::wstring>{L"First line\n", kLine2, L"third"}));
        EXPECT_EQ(ReadBy(text.p, TextUnit_Paragraph), ReadBy(text.p, TextUnit_Line));
        EXPECT_EQ(ReadBy(text.p, TextUnit_Word),
                  (std::vector<std::wstring>{L"First ", L"line", L"\n", L"\x4E8C\x884C\x76EE ", L"has ",
                                             L"\xD83D\xDE00 ", L"words", L"\r\n", L"third"}));
        const std::vector<std::wstring> characters = ReadBy(text.p, TextUnit_Character);
        ASSERT_EQ(characters.size(), 33u) << "the emoji is one character";
        EXPECT_EQ(characters[19], L"\xD83D\xDE00");
        EXPECT_EQ(ReadBy(text.p, TextUnit_Document), std::vector<std::wstring>{whole});

        // Ranges compare by where they are; the range belongs to the text box.
        ITextRangeProvider* copy = nullptr;
        ASSERT_EQ(document->Clone(&copy), S_OK);
        BOOL same = FALSE;
        EXPECT_EQ(document->Compare(copy, &same), S_OK);
        EXPECT_TRUE(same);
        int moved = 0;
        EXPECT_EQ(copy->MoveEndpointByUnit(TextPatternRangeEndpoint_Start, TextUnit_Line, 2, &moved), S_OK);
        EXPECT_EQ(moved, 2);
        EXPECT_EQ(Text(copy), L"third");
        int order = 0;
        EXPECT_EQ(
            document->CompareEndpoints(TextPatternRangeEndpoint_Start, copy, TextPatternRangeEndpoint_Start, &order),
            S_OK);
        EXPECT_LT(order, 0);
        IRawElementProviderSimple* enclosing = nullptr;
        ASSERT_EQ(copy->GetEnclosingElement(&enclosing), S_OK);
        EXPECT_EQ(StringProperty(enclosing, UIA_AutomationIdPropertyId), L"FileText");
        enclosing->Release();
        copy->Release();
        document->Release();

        Held<IValueProvider> value = Pattern<IValueProvider>(box.p, UIA_ValuePatternId);
        BSTR shown = nullptr;
        ASSERT_EQ(value->get_Value(&shown), S_OK);
        EXPECT_EQ(std::wstring(shown), whole);
        ::SysFreeString(shown);
        BOOL readOnly = FALSE;
        EXPECT_EQ(value->get_IsReadOnly(&readOnly), S_OK);
        EXPECT_TRUE(readOnly);
    });
}

// The caret and the selection, as keys move them and as a reader sets them,
// and where the text is on screen.
TEST_F(UiaProviderTest, TheCaretAndSelectionFollowKeysAndReaders)
{
    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    ASSERT_NO_FATAL_FAILURE(ChooseTheFileAndEditIt());
    ui->Key(ImGuiKey_Home, true); // Ctrl+Home: the start of the text
    ui->Key(ImGuiKey_DownArrow);
    Frames(1);
    OnWorker([&] {
        Held<ITextProvider> text = Pattern<ITextProvider>(Find(root.p, L"FileText").p, UIA_TextPatternId);
        ASSERT_TRUE(text);
        EXPECT_EQ(SelectedText(text.p), L"") << "the caret is an empty range";
        EXPECT_EQ(BeforeCaret(text.p), L"First line\n");
    });
    ui->Key(ImGuiKey_End);
    ui->Key(ImGuiKey_Home, false, true); // Shift+Home
    Frames(1);
    OnWorker([&] {
        Held<ITextProvider> text = Pattern<ITextProvider>(Find(root.p, L"FileText").p, UIA_TextPatternId);
        // (End stops before the "\n" only: the box keeps a "\r" before it on the line, drawn as nothing.)
        EXPECT_EQ(SelectedText(text.p), L"\x4E8C\x884C\x76EE has \xD83D\xDE00 words\r");
        EXPECT_EQ(BeforeCaret(text.p), L"First line\n");

        // A reader selects the word "has": the box selects it.
        ITextRangeProvider* word = nullptr;
        text->get_DocumentRange(&word);
        word->MoveEndpointByRange(TextPatternRangeEndpoint_End, word, TextPatternRangeEndpoint_Start);
        int moved = 0;
        word->Move(TextUnit_Word, 4, &moved);
        EXPECT_EQ(moved, 4);
        word->ExpandToEnclosingUnit(TextUnit_Word);
        EXPECT_EQ(Text(word), L"has ");
        EXPECT_EQ(word->Select(), S_OK);
        word->Release();
    });
    ASSERT_TRUE(FramesUntil([] {
        ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID());
        return state != nullptr && state->HasSelection();
    }));
    Frames(1);
    ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(std::string(kText + state->GetSelectionStart(), kText + state->GetSelectionEnd()), "has ");
    OnWorker([&] {
        Held<ITextProvider> text = Pattern<ITextProvider>(Find(root.p, L"FileText").p, UIA_TextPatternId);
        EXPECT_EQ(SelectedText(text.p), L"has ");

        // Where the text is: a line's rectangle in screen pixels, one line
        // high, inside the box; the point at its start is offset 0.
        Held<IRawElementProviderSimple> box = Find(root.p, L"FileText");
        IRawElementProviderFragment* fragment = nullptr;
        box->QueryInterface(__uuidof(IRawElementProviderFragment), (void**)&fragment);
        UiaRect boxAt = {};
        fragment->get_BoundingRectangle(&boxAt);
        fragment->Release();
        ITextRangeProvider* line = nullptr;
        text->get_DocumentRange(&line);
        line->ExpandToEnclosingUnit(TextUnit_Line);
        int moved = 0;
        line->MoveEndpointByRange(TextPatternRangeEndpoint_End, line, TextPatternRangeEndpoint_Start);
        line->ExpandToEnclosingUnit(TextUnit_Line);
        SAFEARRAY* rects = nullptr;
        ASSERT_EQ(line->GetBoundingRectangles(&rects), S_OK);
        ASSERT_NE(rects, nullptr);
        LONG high = -1;
        ::SafeArrayGetUBound(rects, 1, &high);
        ASSERT_EQ(high, 3) << "one rectangle";
        double r[4];
        for (LONG i = 0; i < 4; i++)
            ::SafeArrayGetElement(rects, &i, &r[i]);
        ::SafeArrayDestroy(rects);
        EXPECT_GE(r[0], boxAt.left);
        EXPECT_GE(r[1], boxAt.top);
        EXPECT_LE(r[0] + r[2], boxAt.left + boxAt.width);
        EXPECT_NEAR(r[3], ImGui::GetFontSize(), 1.0);
        EXPECT_GT(r[2], 40.0) << "\"First line\" is wider than a few pixels";
        ITextRangeProvider* at = nullptr;
        ASSERT_EQ(text->RangeFromPoint({r[0] + 1.0, r[1] + r[3] + 1.0}, &at), S_OK) << "the second line";
        ITextRangeProvider* second = nullptr;
        line->Clone(&second);
        second->Move(TextUnit_Line, 1, &moved);
        int order = 1;
        at->CompareEndpoints(TextPatternRangeEndpoint_Start, second, TextPatternRangeEndpoint_Start, &order);
        EXPECT_EQ(order, 0);
        second->Release();
        at->Release();
        line->Release();

        SAFEARRAY* visible = nullptr;
        ASSERT_EQ(text->GetVisibleRanges(&visible), S_OK);
        std::vector<ITextRangeProvider*> shown = Ranges(visible);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(Text(shown[0]), std::wstring(L"First line\n") + kLine2 + L"third");
        shown[0]->Release();
    });
}

// Invoke, Toggle, Value, SelectionItem, Selection and ExpandCollapse do what
// clicks do, in the frames after the call; an element whose page went away
// says so; nothing acts while a dialog of ours has the window disabled.
TEST_F(UiaProviderTest, PatternsActThroughTheWindowsThread)
{
    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    Held<IRawElementProviderSimple> textBox;
    Held<ITextRangeProvider> document;
    OnWorker([&] {
        textBox = Find(root.p, L"FileText");
        ITextRangeProvider* range = nullptr;
        Pattern<ITextProvider>(textBox.p, UIA_TextPatternId)->get_DocumentRange(&range);
        document.p = range;
        Held<IRawElementProviderSimple> settings = Find(root.p, L"SettingsTab");
        EXPECT_EQ(Pattern<ISelectionItemProvider>(settings.p, UIA_SelectionItemPatternId)->Select(), S_OK);
    });
    ASSERT_TRUE(FramesUntil([] { return g_shownTab == kSettingsTab; }));
    Frames(1);
    OnWorker([&] {
        Held<IRawElementProviderSimple> settings = Find(root.p, L"SettingsTab");
        BOOL selected = FALSE;
        Pattern<ISelectionItemProvider>(settings.p, UIA_SelectionItemPatternId)->get_IsSelected(&selected);
        EXPECT_TRUE(selected);
        SAFEARRAY* chosen = nullptr;
        Pattern<ISelectionProvider>(Find(root.p, L"Tabs").p, UIA_SelectionPatternId)->GetSelection(&chosen);
        ASSERT_NE(chosen, nullptr);
        LONG first = 0;
        IUnknown* tab = nullptr;
        ::SafeArrayGetElement(chosen, &first, &tab);
        ::SafeArrayDestroy(chosen);
        ASSERT_NE(tab, nullptr);
        IRawElementProviderSimple* simple = nullptr;
        tab->QueryInterface(__uuidof(IRawElementProviderSimple), (void**)&simple);
        EXPECT_EQ(StringProperty(simple, UIA_AutomationIdPropertyId), L"SettingsTab");
        EXPECT_EQ(NumberProperty(simple, UIA_PositionInSetPropertyId), 3);
        simple->Release();
        tab->Release();

        // The text box of the page no longer shown is gone, and so is its text.
        VARIANT name;
        EXPECT_EQ(textBox->GetPropertyValue(UIA_NamePropertyId, &name), (HRESULT)UIA_E_ELEMENTNOTAVAILABLE);
        BSTR text = nullptr;
        EXPECT_EQ(document->GetText(-1, &text), (HRESULT)UIA_E_ELEMENTNOTAVAILABLE);
        EXPECT_EQ(text, nullptr);

        EXPECT_EQ(Pattern<IToggleProvider>(Find(root.p, L"AutoBackup").p, UIA_TogglePatternId)->Toggle(), S_OK);
    });
    ASSERT_TRUE(FramesUntil([] { return g_autoBackup; }));
    OnWorker([&] {
        ToggleState state = ToggleState_Off;
        Pattern<IToggleProvider>(Find(root.p, L"AutoBackup").p, UIA_TogglePatternId)->get_ToggleState(&state);
        EXPECT_EQ(state, ToggleState_On);
        EXPECT_EQ(Pattern<IInvokeProvider>(Find(root.p, L"IntervalUp").p, UIA_InvokePatternId)->Invoke(), S_OK);
    });
    ASSERT_TRUE(FramesUntil([] { return g_backupInterval == 61; }));
    OnWorker([&] {
        Held<IValueProvider> interval = Pattern<IValueProvider>(Find(root.p, L"Interval").p, UIA_ValuePatternId);
        EXPECT_EQ(interval->SetValue(L"forty"), E_INVALIDARG);
        EXPECT_EQ(interval->SetValue(L"42"), S_OK);
    });
    ASSERT_TRUE(FramesUntil([] { return g_backupInterval == 42; }));
    OnWorker([&] {
        BSTR value = nullptr;
        Pattern<IValueProvider>(Find(root.p, L"Interval").p, UIA_ValuePatternId)->get_Value(&value);
        EXPECT_EQ(std::wstring(value), L"42");
        ::SysFreeString(value);
    });
    // While a dialog of ours is open the window is disabled, as its owner: nothing acts.
    ::EnableWindow(g_mainWindow, FALSE);
    OnWorker([&] {
        Held<IRawElementProviderSimple> save = Find(root.p, L"SaveSettings");
        EXPECT_FALSE(FlagProperty(save.p, UIA_IsEnabledPropertyId));
        EXPECT_EQ(Pattern<IInvokeProvider>(save.p, UIA_InvokePatternId)->Invoke(), (HRESULT)UIA_E_ELEMENTNOTENABLED);
    });
    ::EnableWindow(g_mainWindow, TRUE);
    OnWorker([&] {
        EXPECT_TRUE(FlagProperty(Find(root.p, L"SaveSettings").p, UIA_IsEnabledPropertyId));
        Held<IExpandCollapseProvider> file =
            Pattern<IExpandCollapseProvider>(Find(root.p, L"FileMenu").p, UIA_ExpandCollapsePatternId);
        ExpandCollapseState state = ExpandCollapseState_Expanded;
        file->get_ExpandCollapseState(&state);
        EXPECT_EQ(state, ExpandCollapseState_Collapsed);
        EXPECT_EQ(file->Expand(), S_OK);
    });
    ASSERT_TRUE(FramesUntil([] { return g_fileMenuOpen; }));
    Frames(1);
    OnWorker([&] {
        ExpandCollapseState state = ExpandCollapseState_Collapsed;
        Pattern<IExpandCollapseProvider>(Find(root.p, L"FileMenu").p, UIA_ExpandCollapsePatternId)
            ->get_ExpandCollapseState(&state);
        EXPECT_EQ(state, ExpandCollapseState_Expanded);
        Held<IRawElementProviderSimple> exit = Find(root.p, L"Exit");
        ASSERT_TRUE(exit);
        EXPECT_EQ(Pattern<IInvokeProvider>(exit.p, UIA_InvokePatternId)->Invoke(), S_OK);
    });
    ASSERT_TRUE(FramesUntil([&] { return ui->done; })) << "Exit ends the loop";
}

// The events a reader follows, caught where the program hands them to UI
// Automation: raised while a client listens, and then for each change.
struct Raised
{
    std::wstring element;
    int event; // an event id, or a property id for property changes
    int before, after;
};
std::vector<Raised> g_raised;
BOOL g_listening = TRUE;

BOOL WINAPI ClientsListening()
{
    return g_listening;
}

HRESULT WINAPI RaiseEvent(IRawElementProviderSimple* element, EVENTID event)
{
    g_raised.push_back({StringProperty(element, UIA_AutomationIdPropertyId), event, 0, 0});
    return S_OK;
}

int Number(const VARIANT& v)
{
    return v.vt == VT_I4 ? v.lVal : v.vt == VT_BSTR ? _wtoi(v.bstrVal) : -1;
}

HRESULT WINAPI RaiseChange(IRawElementProviderSimple* element, PROPERTYID property, VARIANT before, VARIANT after)
{
    g_raised.push_back({StringProperty(element, UIA_AutomationIdPropertyId), property, Number(before), Number(after)});
    return S_OK;
}

HRESULT WINAPI RaiseStructureChange(IRawElementProviderSimple* element, StructureChangeType, int*, int)
{
    g_raised.push_back({StringProperty(element, UIA_AutomationIdPropertyId), -1, 0, 0});
    return S_OK;
}

// Windows' answer to whether wine_get_version exists: it does not.
FARPROC(WINAPI* g_getProcAddress)(HMODULE, LPCSTR) = nullptr;
FARPROC WINAPI NotWine(HMODULE module, LPCSTR name)
{
    if ((ULONG_PTR)name > 0xFFFF && strcmp(name, "wine_get_version") == 0)
        return nullptr;
    return g_getProcAddress(module, name);
}

bool Seen(const Raised& wanted)
{
    for (const Raised& r : g_raised)
        if (r.element == wanted.element && r.event == wanted.event && r.before == wanted.before &&
            r.after == wanted.after)
            return true;
    return false;
}

std::string Describe()
{
    std::string all;
    for (const Raised& r : g_raised)
        all += std::string(r.element.begin(), r.element.end()) + ":" + std::to_string(r.event) + " ";
    return all;
}

TEST_F(UiaProviderTest, EventsAreRaisedForEachChangeWhileAClientListens)
{
    PatchedImport listening(&__imp_UiaClientsAreListening, (const void*)ClientsListening);
    PatchedImport events(&__imp_UiaRaiseAutomationEvent, (const void*)RaiseEvent);
    PatchedImport changes(&__imp_UiaRaiseAutomationPropertyChangedEvent, (const void*)RaiseChange);
    PatchedImport structure(&__imp_UiaRaiseStructureChangedEvent, (const void*)RaiseStructureChange);

    // Before any client asked for the window, nothing is raised.
    g_raised.clear();
    ui->Key(ImGuiKey_Tab);
    Frames(2);
    EXPECT_EQ(Describe(), "");

    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    g_raised.clear();
    ui->Key(ImGuiKey_Tab, false, true); // back to the tab strip
    Frames(2);
    EXPECT_TRUE(Seen({L"FilesTab", UIA_AutomationFocusChangedEventId, 0, 0})) << Describe();

    ASSERT_NO_FATAL_FAILURE(ChooseTheFileAndEditIt());
    EXPECT_TRUE(Seen({L"gemini.md", UIA_SelectionItem_ElementSelectedEventId, 0, 0})) << Describe();
    EXPECT_TRUE(Seen({L"FileText", UIA_AutomationFocusChangedEventId, 0, 0})) << Describe();
    g_raised.clear();
    ui->Key(ImGuiKey_RightArrow);
    Frames(1);
    EXPECT_TRUE(Seen({L"FileText", UIA_Text_TextSelectionChangedEventId, 0, 0})) << Describe();
    EXPECT_FALSE(Seen({L"FileText", UIA_Text_TextChangedEventId, 0, 0})) << Describe();
    ui->Type("x");
    Frames(1);
    EXPECT_TRUE(Seen({L"FileText", UIA_Text_TextChangedEventId, 0, 0})) << Describe();

    // The page changes: the tab is selected; Windows is told the tree changed
    // (Wine 8 would end the program for it, so it is not told).
    g_raised.clear();
    {
        PatchedImport windows("kernel32.dll", "GetProcAddress", (const void*)NotWine);
        ASSERT_TRUE(windows.Active());
        g_getProcAddress = windows.Original<FARPROC(WINAPI*)(HMODULE, LPCSTR)>();
        g_tabToSelect = kSettingsTab;
        ASSERT_TRUE(FramesUntil([] { return g_shownTab == kSettingsTab; }));
        Frames(1);
    }
    EXPECT_TRUE(Seen({L"SettingsTab", UIA_SelectionItem_ElementSelectedEventId, 0, 0})) << Describe();
    EXPECT_TRUE(Seen({L"Client", -1, 0, 0})) << Describe();
    g_raised.clear();
    g_tabToSelect = kFilesTab;
    ASSERT_TRUE(FramesUntil([] { return g_shownTab == kFilesTab; }));
    Frames(1);
    EXPECT_TRUE(Seen({L"FilesTab", UIA_SelectionItem_ElementSelectedEventId, 0, 0})) << Describe();
    EXPECT_FALSE(Seen({L"Client", -1, 0, 0})) << "never under Wine: " << Describe();
    g_tabToSelect = kSettingsTab;
    ASSERT_TRUE(FramesUntil([] { return g_shownTab == kSettingsTab; }));
    Frames(1);

    // The check box, the interval and the menu.
    g_raised.clear();
    AskForAction(kAutoBackup, -1);
    AskForAction(kIntervalUp, -1);
    AskForAction(kFileMenu, -1);
    ASSERT_TRUE(FramesUntil([] { return g_fileMenuOpen; }));
    EXPECT_TRUE(Seen({L"AutoBackup", UIA_ToggleToggleStatePropertyId, ToggleState_Off, ToggleState_On})) << Describe();
    EXPECT_TRUE(Seen({L"Interval", UIA_ValueValuePropertyId, 60, 61})) << Describe();
    EXPECT_TRUE(Seen({L"FileMenuPopup", UIA_MenuOpenedEventId, 0, 0})) << Describe();
    AskForAction(kFileMenu, -1);
    ASSERT_TRUE(FramesUntil([] { return !g_fileMenuOpen; }));
    EXPECT_TRUE(Seen({L"FileMenu", UIA_MenuClosedEventId, 0, 0})) << Describe();

    // No client listening: nothing more is raised.
    g_listening = FALSE;
    g_raised.clear();
    AskForAction(kAutoBackup, -1);
    ASSERT_TRUE(FramesUntil([] { return !g_autoBackup; }));
    g_listening = TRUE;
    EXPECT_EQ(Describe(), "");
}

// Quick presses from a screen reader are each carried out, one a frame, though
// they all came before the next frame: five on + asked for in a row through
// Active Accessibility (whose calls the window's thread takes from its message
// queue, all that wait before it draws), then five through UI Automation's
// Invoke (from a thread of the client's, whenever it calls), step the
// interval by five each time.
TEST_F(UiaProviderTest, QuickPressesAreEachCarriedOut)
{
    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    g_tabToSelect = kSettingsTab;
    ASSERT_TRUE(FramesUntil([] { return g_shownTab == kSettingsTab; }));
    Frames(1);
    LRESULT answer = 0;
    ASSERT_TRUE(AnswerGetObject(g_mainWindow, 0, (LPARAM)kSettingsPage, answer));
    IAccessible* object = nullptr;
    ASSERT_EQ(::ObjectFromLresult(answer, __uuidof(IAccessible), 0, (void**)&object), S_OK);
    const AccElement plus = AccElement(object, CHILDID_SELF).Find(L"+", ROLE_SYSTEM_PUSHBUTTON);
    object->Release();
    ASSERT_TRUE(plus);

    for (int i = 0; i < 5; i++)
        EXPECT_EQ(plus.DoDefaultAction(), S_OK);
    EXPECT_EQ(g_backupInterval, 60) << "a press is carried out by a frame, not by the call";
    FramesUntil([] { return g_backupInterval == 65; });
    Frames(3);
    EXPECT_EQ(g_backupInterval, 65) << "five presses through Active Accessibility, each carried out once";
    OnWorker([&] {
        Held<IInvokeProvider> up = Pattern<IInvokeProvider>(Find(root.p, L"IntervalUp").p, UIA_InvokePatternId);
        ASSERT_TRUE(up);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(up->Invoke(), S_OK);
    });
    FramesUntil([] { return g_backupInterval == 70; });
    Frames(3);
    EXPECT_EQ(g_backupInterval, 70) << "five presses through UI Automation, each carried out once";
}

} // namespace

namespace
{

// A file with a sign-in token: the document a reader gets is the masked text
// the box shows, until "Show secrets" is toggled through its own pattern.
TEST_F(UiaProviderTest, TheTextIsReadAsShownWithSecretsMasked)
{
    // (A Google token is masked in any file; the file is read when it is chosen.)
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"gemini.md"), "token: ya29.a0AfB_notForEars12345\n"));
    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    const auto documentText = [&] {
        std::wstring text;
        OnWorker([&] {
            Held<ITextProvider> pattern = Pattern<ITextProvider>(Find(root.p, L"FileText").p, UIA_TextPatternId);
            ASSERT_TRUE(pattern);
            ITextRangeProvider* document = nullptr;
            ASSERT_EQ(pattern->get_DocumentRange(&document), S_OK);
            text = Text(document);
            document->Release();
        });
        return text;
    };
    OnWorker([&] {
        Held<IRawElementProviderSimple> row = Find(root.p, L"gemini.md");
        ASSERT_TRUE(row);
        EXPECT_EQ(Pattern<ISelectionItemProvider>(row.p, UIA_SelectionItemPatternId)->Select(), S_OK);
    });
    ASSERT_TRUE(FramesUntil([] { return g_selectedFile >= 0 && g_fileHasSecrets; }));
    Frames(2);
    const std::wstring masked = documentText();
    EXPECT_EQ(masked.find(L"ya29"), std::wstring::npos) << "the token is not read out";
    EXPECT_EQ(masked.substr(0, 7), L"token: ");
    OnWorker([&] {
        Held<IRawElementProviderSimple> show = Find(root.p, L"ShowSecrets");
        ASSERT_TRUE(show);
        EXPECT_EQ(NumberProperty(show.p, UIA_ControlTypePropertyId), UIA_CheckBoxControlTypeId);
        EXPECT_EQ(Pattern<IToggleProvider>(show.p, UIA_TogglePatternId)->Toggle(), S_OK);
    });
    ASSERT_TRUE(FramesUntil([] { return g_showSecrets; }));
    Frames(2);
    EXPECT_NE(documentText().find(L"ya29.a0AfB_notForEars12345"), std::wstring::npos) << "shown when asked for";
}

} // namespace
