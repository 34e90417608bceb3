// The UI Automation provider in process, over frames of the real workspace:
// its pattern interfaces called from a thread of their own, as UI Automation
// calls them (Wine 8's client side aborts on every pattern call, so a client in
// another process cannot make them), with the window's thread drawing frames
// in between; and the events it raises, caught where they leave the program.
#include <cmath>
#include <functional>
#include <new>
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
#include "support/dialogs.h"
#include "support/files.h"
#include "support/import_patch.h"
#include "support/msaa.h"
#include "support/input.h"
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
    if (element != nullptr && element->GetPatternProvider(pattern, &provider) == S_OK && provider != nullptr)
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

// The window procedure's part in what a reader is told, as the program's own
// window procedure plays it.
LRESULT WINAPI TestWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    case WM_GETOBJECT: {
        LRESULT answer = 0;
        if (AnswerGetObject(window, wParam, lParam, answer))
            return answer;
        break;
    }
    case WM_SETFOCUS: AnnounceFocus(window); break;
    case WM_KILLFOCUS: WindowLostFocus(); break;
    case WM_DESTROY: DisconnectAccessibility(); return 0;
    }
    return ::DefWindowProcW(window, msg, wParam, lParam);
}

// The range of the caret or the selection.
Held<ITextRangeProvider> Selection(ITextProvider* text)
{
    SAFEARRAY* selection = nullptr;
    text->GetSelection(&selection);
    std::vector<ITextRangeProvider*> ranges = Ranges(selection);
    for (size_t i = 1; i < ranges.size(); i++)
        ranges[i]->Release();
    return Held<ITextRangeProvider>(ranges.empty() ? nullptr : ranges[0]);
}

Held<ITextRangeProvider> DocumentOf(ITextProvider* text)
{
    ITextRangeProvider* range = nullptr;
    text->get_DocumentRange(&range);
    return Held<ITextRangeProvider>(range);
}

// The rectangles a range is drawn in, in screen pixels.
std::vector<UiaRect> RectanglesOf(ITextRangeProvider* range)
{
    std::vector<UiaRect> rects;
    SAFEARRAY* array = nullptr;
    if (range->GetBoundingRectangles(&array) != S_OK || array == nullptr)
        return rects;
    LONG high = -1;
    ::SafeArrayGetUBound(array, 1, &high);
    for (LONG i = 0; i + 3 <= high; i += 4)
    {
        double r[4];
        for (LONG k = 0; k < 4; k++)
        {
            LONG at = i + k;
            ::SafeArrayGetElement(array, &at, &r[k]);
        }
        rects.push_back({r[0], r[1], r[2], r[3]});
    }
    ::SafeArrayDestroy(array);
    return rects;
}

UiaRect BoundsOf(IRawElementProviderSimple* element)
{
    UiaRect rect = {};
    IRawElementProviderFragment* fragment = nullptr;
    if (SUCCEEDED(element->QueryInterface(__uuidof(IRawElementProviderFragment), (void**)&fragment)))
    {
        fragment->get_BoundingRectangle(&rect);
        fragment->Release();
    }
    return rect;
}

Held<IRawElementProviderFragment> Fragment(IRawElementProviderSimple* element)
{
    IRawElementProviderFragment* fragment = nullptr;
    element->QueryInterface(__uuidof(IRawElementProviderFragment), (void**)&fragment);
    return Held<IRawElementProviderFragment>(fragment);
}

class UiaProviderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RemoveTree(GeminiFolder());
        MakeFolder(GeminiFolder());
        for (const auto& file : Folder())
            ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), file.first), file.second));
        g_mainWindow = MakePlainWindow(L"UiaProviderTestWindow", L"Tessmire", 640, 400, TestWindowProc);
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
        if (g_mainWindow != nullptr)
            ::DestroyWindow(g_mainWindow);
        g_mainWindow = nullptr;
        RemoveTree(GeminiFolder());
    }

    // The files in the folder as the window opens: the list reads it once.
    virtual std::vector<std::pair<std::wstring, std::string>> Folder() const { return {{L"gemini.md", kText}}; }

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
    void ChooseTheFileAndEditIt(const std::wstring& name = L"gemini.md")
    {
        const unsigned loads = g_fileLoads;
        OnWorker([&] {
            Held<IRawElementProviderSimple> row = Find(root.p, name);
            ASSERT_TRUE(row);
            EXPECT_EQ(Pattern<ISelectionItemProvider>(row.p, UIA_SelectionItemPatternId)->Select(), S_OK);
        });
        ASSERT_TRUE(FramesUntil([&] { return g_fileLoads != loads; }));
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
        // Typing goes into the box (nothing reaches the file): it is not read only.
        BOOL readOnly = TRUE;
        EXPECT_EQ(value->get_IsReadOnly(&readOnly), S_OK);
        EXPECT_FALSE(readOnly);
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

// For children invalidated, Windows takes no runtime id: before and after
// say whether one was passed (its length, and whether a pointer came).
HRESULT WINAPI RaiseStructureChange(IRawElementProviderSimple* element, StructureChangeType, int* id, int length)
{
    g_raised.push_back({StringProperty(element, UIA_AutomationIdPropertyId), -1, length, id != nullptr ? 1 : 0});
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
        all += std::string(r.element.begin(), r.element.end()) + ":" + std::to_string(r.event) +
               (r.event == -1 ? "(" + std::to_string(r.before) + "," + std::to_string(r.after) + ")" : "") + " ";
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
    EXPECT_TRUE(Seen({L"Client", -1, 0, 0})) << "children invalidated, with no runtime id: " << Describe();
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
    const AccElement plus = AccElement(object, CHILDID_SELF).Find(L"Increase Backup Interval", ROLE_SYSTEM_PUSHBUTTON);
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
    // Read only exactly while it is masked, as the box takes typing then only.
    const auto readOnly = [&] {
        BOOL answer = -1;
        OnWorker([&] {
            EXPECT_EQ(Pattern<IValueProvider>(Find(root.p, L"FileText").p, UIA_ValuePatternId)->get_IsReadOnly(&answer),
                      S_OK);
        });
        return answer;
    };
    EXPECT_EQ(readOnly(), TRUE);
    OnWorker([&] {
        Held<IRawElementProviderSimple> show = Find(root.p, L"ShowSecrets");
        ASSERT_TRUE(show);
        EXPECT_EQ(NumberProperty(show.p, UIA_ControlTypePropertyId), UIA_CheckBoxControlTypeId);
        EXPECT_EQ(Pattern<IToggleProvider>(show.p, UIA_TogglePatternId)->Toggle(), S_OK);
    });
    ASSERT_TRUE(FramesUntil([] { return g_showSecrets; }));
    Frames(2);
    EXPECT_NE(documentText().find(L"ya29.a0AfB_notForEars12345"), std::wstring::npos) << "shown when asked for";
    EXPECT_EQ(readOnly(), FALSE);
}

} // namespace

namespace
{

// ---------------------------------------------------------------------------
// The end of the text, what is drawn, and moves

std::string ManyLines(int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// A folder of many files: texts that end with and without a line break, a
// long and a short one, and a hundred more of a hundred lines each.
class UiaFolderTest : public UiaProviderTest
{
  protected:
    std::vector<std::pair<std::wstring, std::string>> Folder() const override
    {
        std::vector<std::pair<std::wstring, std::string>> files = {{L"gemini.md", kText},
                                                                   {L"broken.json", "{\n}\n"},
                                                                   {L"unbroken.json", "{\n}"},
                                                                   {L"long.md", std::string(100, 'x')},
                                                                   {L"short.md", "short"}};
        for (int i = 0; i < 100; i++)
            files.push_back({L"file" + std::to_wstring(100 + i) + L".md", ManyLines(100)});
        return files;
    }

    // The list's row, found as a reader walks to it.
    Held<IRawElementProviderSimple> RowAt(int index)
    {
        Held<IRawElementProviderFragment> row;
        Held<IRawElementProviderSimple> list = Find(root.p, L"FileList");
        if (!list)
            return Held<IRawElementProviderSimple>();
        Fragment(list.p)->Navigate(NavigateDirection_FirstChild, &row.p);
        for (int i = 0; i < index && row; i++)
        {
            IRawElementProviderFragment* next = nullptr;
            row->Navigate(NavigateDirection_NextSibling, &next);
            row = Held<IRawElementProviderFragment>(next);
        }
        return row ? Simple(row.p) : Held<IRawElementProviderSimple>();
    }
};

// The end of the text is where a unit ends and, past a last line break, where
// the empty last line is: a caret there reads as that line, or as nothing,
// never as the line or the letter before it. A point on that line finds it,
// and scrolling to the end brings it into view.
TEST_F(UiaFolderTest, TheEndOfTheTextIsAUnitBoundary)
{
    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    ASSERT_NO_FATAL_FAILURE(ChooseTheFileAndEditIt(L"broken.json"));
    ui->Key(ImGuiKey_End, true); // Ctrl+End
    Frames(1);
    OnWorker([&] {
        Held<ITextProvider> text = Pattern<ITextProvider>(Find(root.p, L"FileText").p, UIA_TextPatternId);
        ASSERT_TRUE(text);
        EXPECT_EQ(BeforeCaret(text.p), L"{\n}\n");
        for (TextUnit unit : {TextUnit_Line, TextUnit_Paragraph, TextUnit_Word, TextUnit_Character})
        {
            Held<ITextRangeProvider> caret = Selection(text.p);
            ASSERT_TRUE(caret);
            EXPECT_EQ(caret->ExpandToEnclosingUnit(unit), S_OK);
            EXPECT_EQ(Text(caret.p), L"") << "unit " << unit << ": the empty last line, not the line before it";
        }
        EXPECT_EQ(ReadBy(text.p, TextUnit_Line), (std::vector<std::wstring>{L"{\n", L"}\n", L""}));

        // A point on the empty last line is the end.
        Held<ITextRangeProvider> line = DocumentOf(text.p);
        int moved = 0;
        line->Move(TextUnit_Line, 1, &moved);
        ASSERT_EQ(Text(line.p), L"}\n");
        const std::vector<UiaRect> rects = RectanglesOf(line.p);
        ASSERT_EQ(rects.size(), 1u);
        ITextRangeProvider* at = nullptr;
        ASSERT_EQ(text->RangeFromPoint({rects[0].left + 1.0, rects[0].top + rects[0].height * 1.5}, &at), S_OK);
        Held<ITextRangeProvider> point(at);
        Held<ITextRangeProvider> end = DocumentOf(text.p);
        end->MoveEndpointByRange(TextPatternRangeEndpoint_Start, end.p, TextPatternRangeEndpoint_End);
        BOOL same = FALSE;
        EXPECT_EQ(point->Compare(end.p, &same), S_OK);
        EXPECT_TRUE(same) << "the point on the last line found \"" << WideToUtf8Text(BeforeCaret(text.p)) << "\"";
    });

    // A last line with no break: End puts the caret after its last letter,
    // which is not the character at the caret; the line is still that line.
    ASSERT_NO_FATAL_FAILURE(ChooseTheFileAndEditIt(L"unbroken.json"));
    ui->Key(ImGuiKey_End, true);
    Frames(1);
    OnWorker([&] {
        Held<ITextProvider> text = Pattern<ITextProvider>(Find(root.p, L"FileText").p, UIA_TextPatternId);
        EXPECT_EQ(BeforeCaret(text.p), L"{\n}");
        Held<ITextRangeProvider> caret = Selection(text.p);
        ASSERT_TRUE(caret);
        caret->ExpandToEnclosingUnit(TextUnit_Character);
        EXPECT_EQ(Text(caret.p), L"") << "End read its last letter";
        Held<ITextRangeProvider> line = Selection(text.p);
        line->ExpandToEnclosingUnit(TextUnit_Line);
        EXPECT_EQ(Text(line.p), L"}");
        EXPECT_EQ(ReadBy(text.p, TextUnit_Line), (std::vector<std::wstring>{L"{\n", L"}"}));
    });

    // Scrolled into view, the end of a text is its empty last line: with the
    // line before it the last one in view (the caret on it), a range at the
    // end brought in at the bottom brings that empty line.
    ASSERT_NO_FATAL_FAILURE(ChooseTheFileAndEditIt(L"file100.md"));
    for (int i = 0; i < 99; i++)
        ui->Key(ImGuiKey_DownArrow);
    Frames(2);
    // Where the empty last line (line 100) is drawn, against the box's view.
    const auto lastLineBelowTheView = [] {
        const ControlFrame frame = g_lastFrame;
        return frame.textOrigin.y + 101.0f * frame.lineHeight - frame.textVisible.Max.y;
    };
    ASSERT_GT(lastLineBelowTheView(), 0.0f) << "the empty last line is in view already";
    OnWorker([&] {
        Held<ITextProvider> text = Pattern<ITextProvider>(Find(root.p, L"FileText").p, UIA_TextPatternId);
        Held<ITextRangeProvider> end = DocumentOf(text.p);
        end->MoveEndpointByRange(TextPatternRangeEndpoint_Start, end.p, TextPatternRangeEndpoint_End);
        EXPECT_EQ(end->ScrollIntoView(FALSE), S_OK);
    });
    Frames(3);
    EXPECT_LE(lastLineBelowTheView(), 0.0f) << "the empty last line is still out of view";
}

// The text as it is drawn: an emoji is one character of two units, and bytes
// that are not UTF-8 (a file cut inside a character, text in another
// encoding) are the characters the library draws for them; each character is
// where the library puts it, and both kinds of reader read the same text.
TEST_F(UiaProviderTest, EachCharacterIsWhereItIsDrawn)
{
    // Lines: an emoji and "ab"; three bytes the library draws as one U+FFFD
    // (a lead byte of three and the two that follow it), then "d"; "x" and a
    // lead byte cut off by the end of the file.
    const std::string lines[] = {"\xF0\x9F\x98\x80"
                                 "ab",
                                 "\xE6\x97"
                                 "cd",
                                 "x\xC3"};
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"gemini.md"), lines[0] + "\n" + lines[1] + "\n" + lines[2]));
    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    ASSERT_NO_FATAL_FAILURE(ChooseTheFileAndEditIt());
    // Each character's bytes, line by line, as the library decodes them.
    const std::vector<std::vector<std::string>> drawn = {{"\xF0\x9F\x98\x80", "a", "b"},
                                                         {"\xE6\x97"
                                                          "c",
                                                          "d"},
                                                         {"x", "\xC3"}};
    std::wstring document;
    OnWorker([&] {
        Held<ITextProvider> text = Pattern<ITextProvider>(Find(root.p, L"FileText").p, UIA_TextPatternId);
        ASSERT_TRUE(text);
        EXPECT_EQ(
            ReadBy(text.p, TextUnit_Character),
            (std::vector<std::wstring>{L"\xD83D\xDE00", L"a", L"b", L"\n", L"\xFFFD", L"d", L"\n", L"x", L"\xFFFD"}));
        document = Text(DocumentOf(text.p).p);
        // Character by character, each rectangle against the library's own
        // measure of the text before it on its line.
        Held<ITextRangeProvider> range = DocumentOf(text.p);
        range->MoveEndpointByRange(TextPatternRangeEndpoint_End, range.p, TextPatternRangeEndpoint_Start);
        for (size_t line = 0; line < 3; line++)
        {
            double lineLeft = 0.0, lineTop = 0.0;
            std::string before;
            for (size_t k = 0; k < drawn[line].size(); k++)
            {
                SCOPED_TRACE("line " + std::to_string(line) + ", character " + std::to_string(k));
                range->ExpandToEnclosingUnit(TextUnit_Character);
                const std::vector<UiaRect> rects = RectanglesOf(range.p);
                ASSERT_EQ(rects.size(), 1u);
                if (k == 0)
                    lineLeft = rects[0].left, lineTop = rects[0].top;
                EXPECT_NEAR(rects[0].left - lineLeft, ImGui::CalcTextSize(before.c_str()).x, 1.0);
                EXPECT_NEAR(rects[0].width, ImGui::CalcTextSize(drawn[line][k].c_str()).x, 1.0);
                EXPECT_EQ(rects[0].top, lineTop);
                before += drawn[line][k];
                int moved = 0;
                range->Move(TextUnit_Character, 1, &moved);
            }
            int moved = 0;
            if (line < 2)
                range->Move(TextUnit_Character, 1, &moved); // over the line break
        }
    });
    // Active Accessibility's reader reads the same text.
    IAccessible* client = nullptr;
    ASSERT_EQ(::AccessibleObjectFromWindow(g_mainWindow, (DWORD)OBJID_CLIENT, IID_IAccessible, (void**)&client), S_OK);
    IDispatch* pageDispatch = nullptr;
    VARIANT third;
    third.vt = VT_I4;
    third.lVal = 3; // the menu bar, the tabs, the page
    ASSERT_EQ(client->get_accChild(third, &pageDispatch), S_OK);
    IAccessible* page = nullptr;
    pageDispatch->QueryInterface(IID_IAccessible, (void**)&page);
    pageDispatch->Release();
    VARIANT textBox;
    textBox.vt = VT_I4;
    textBox.lVal = 2; // after the list
    BSTR value = nullptr;
    ASSERT_EQ(page->get_accValue(textBox, &value), S_OK);
    EXPECT_EQ(std::wstring(value, ::SysStringLen(value)), document);
    ::SysFreeString(value);
    page->Release();
    client->Release();
}

// A move by no units, or one that cannot go anywhere, leaves the range as it
// was; so does expanding it to what it already is.
TEST_F(UiaProviderTest, MovesThatGoNowhereLeaveTheRange)
{
    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    ASSERT_NO_FATAL_FAILURE(ChooseTheFileAndEditIt());
    OnWorker([&] {
        Held<ITextProvider> text = Pattern<ITextProvider>(Find(root.p, L"FileText").p, UIA_TextPatternId);
        ASSERT_TRUE(text);
        // "ir" of "First", and "hir" of "third" on the last line.
        Held<ITextRangeProvider> first = DocumentOf(text.p);
        int moved = -1;
        first->MoveEndpointByUnit(TextPatternRangeEndpoint_Start, TextUnit_Character, 1, &moved);
        first->MoveEndpointByRange(TextPatternRangeEndpoint_End, first.p, TextPatternRangeEndpoint_Start);
        first->MoveEndpointByUnit(TextPatternRangeEndpoint_End, TextUnit_Character, 2, &moved);
        ASSERT_EQ(Text(first.p), L"ir");
        Held<ITextRangeProvider> last = DocumentOf(text.p);
        last->MoveEndpointByUnit(TextPatternRangeEndpoint_Start, TextUnit_Line, 2, &moved);
        last->MoveEndpointByUnit(TextPatternRangeEndpoint_Start, TextUnit_Character, 1, &moved);
        last->MoveEndpointByUnit(TextPatternRangeEndpoint_End, TextUnit_Character, -1, &moved);
        ASSERT_EQ(Text(last.p), L"hir");

        struct MoveCase
        {
            const char* name;
            ITextRangeProvider* range;
            TextUnit unit;
            int count;
            std::wstring text;
        };
        const MoveCase moves[] = {
            {"by no words", first.p, TextUnit_Word, 0, L"ir"},
            {"by no lines", first.p, TextUnit_Line, 0, L"ir"},
            {"a line back from the first", first.p, TextUnit_Line, -1, L"ir"},
            {"a line on from the last", last.p, TextUnit_Line, 1, L"hir"},
            {"a paragraph on from the last", last.p, TextUnit_Paragraph, 3, L"hir"},
            {"the document on", last.p, TextUnit_Document, 1, L"hir"},
        };
        for (const MoveCase& m : moves)
        {
            moved = -1;
            EXPECT_EQ(m.range->Move(m.unit, m.count, &moved), S_OK) << m.name;
            EXPECT_EQ(moved, 0) << m.name;
            EXPECT_EQ(Text(m.range), m.text) << m.name;
        }
    });
}

// A range taken while another file was shown is held against the text shown
// now, in every call that compares or moves by it.
TEST_F(UiaFolderTest, RangesFromAnEarlierFileAreHeldToTheNewText)
{
    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    ASSERT_NO_FATAL_FAILURE(ChooseTheFileAndEditIt(L"long.md"));
    Held<ITextRangeProvider> earlier;
    OnWorker([&] {
        Held<ITextProvider> text = Pattern<ITextProvider>(Find(root.p, L"FileText").p, UIA_TextPatternId);
        earlier = DocumentOf(text.p);
        int moved = 0;
        earlier->MoveEndpointByUnit(TextPatternRangeEndpoint_Start, TextUnit_Character, 50, &moved);
        earlier->MoveEndpointByUnit(TextPatternRangeEndpoint_End, TextUnit_Character, -40, &moved);
        ASSERT_EQ(Text(earlier.p).size(), 10u);
    });
    ASSERT_NO_FATAL_FAILURE(ChooseTheFileAndEditIt(L"short.md"));
    OnWorker([&] {
        Held<ITextProvider> text = Pattern<ITextProvider>(Find(root.p, L"FileText").p, UIA_TextPatternId);
        Held<ITextRangeProvider> end = DocumentOf(text.p);
        end->MoveEndpointByRange(TextPatternRangeEndpoint_Start, end.p, TextPatternRangeEndpoint_End);
        // The earlier range lies past the end of "short": it is the end.
        BOOL same = FALSE;
        EXPECT_EQ(end->Compare(earlier.p, &same), S_OK);
        EXPECT_TRUE(same);
        int order = 99;
        EXPECT_EQ(
            end->CompareEndpoints(TextPatternRangeEndpoint_Start, earlier.p, TextPatternRangeEndpoint_Start, &order),
            S_OK);
        EXPECT_EQ(order, 0);
        EXPECT_EQ(end->CompareEndpoints(TextPatternRangeEndpoint_End, earlier.p, TextPatternRangeEndpoint_End, &order),
                  S_OK);
        EXPECT_EQ(order, 0);
        Held<ITextRangeProvider> whole = DocumentOf(text.p);
        EXPECT_EQ(whole->MoveEndpointByRange(TextPatternRangeEndpoint_End, earlier.p, TextPatternRangeEndpoint_Start),
                  S_OK);
        EXPECT_EQ(Text(whole.p), L"short");
        EXPECT_EQ(whole->CompareEndpoints(TextPatternRangeEndpoint_End, end.p, TextPatternRangeEndpoint_End, &order),
                  S_OK);
        EXPECT_EQ(order, 0);
    });
}

// ---------------------------------------------------------------------------
// Where things are: points, rectangles and scrolling

// The range of one line, counted from 0.
Held<ITextRangeProvider> LineRange(ITextProvider* text, int line)
{
    Held<ITextRangeProvider> range = DocumentOf(text);
    range->MoveEndpointByRange(TextPatternRangeEndpoint_End, range.p, TextPatternRangeEndpoint_Start);
    int moved = 0;
    if (line > 0)
        range->Move(TextUnit_Line, line, &moved);
    range->ExpandToEnclosingUnit(TextUnit_Line);
    return range;
}

// A point finds what is drawn there: Exit in the open menu, the visible text
// of the box and nothing outside it; a line out of view sideways has no
// rectangle; ScrollIntoView puts a range's last line at the bottom when asked.
TEST_F(UiaProviderTest, PointsAndRectanglesAreWhatIsDrawn)
{
    std::string text = ManyLines(200);
    text = std::string(400, 'w') + "\nab\n" + text;
    ASSERT_TRUE(WriteBytes(Join(GeminiFolder(), L"gemini.md"), text));
    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    ASSERT_NO_FATAL_FAILURE(ChooseTheFileAndEditIt());

    // The caret at the end of the long first line: the box scrolls sideways,
    // and "ab" is out of view.
    ui->Key(ImGuiKey_Home, true);
    ui->Key(ImGuiKey_End);
    Frames(2);
    UiaRect box = {};
    OnWorker([&] {
        Held<IRawElementProviderSimple> element = Find(root.p, L"FileText");
        box = BoundsOf(element.p);
        Held<ITextProvider> pattern = Pattern<ITextProvider>(element.p, UIA_TextPatternId);
        Held<ITextRangeProvider> ab = LineRange(pattern.p, 1);
        ASSERT_EQ(Text(ab.p), L"ab\n");
        EXPECT_EQ(RectanglesOf(ab.p).size(), 0u) << "a line out of view sideways has no rectangle";
        const std::vector<UiaRect> first = RectanglesOf(LineRange(pattern.p, 0).p);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_GE(first[0].left, box.left);
        EXPECT_LE(first[0].left + first[0].width, box.left + box.width);

        // A point outside the box is no point of its text.
        ITextRangeProvider* at = nullptr;
        EXPECT_EQ(pattern->RangeFromPoint({box.left + box.width / 2, box.top - 20.0}, &at), E_INVALIDARG);
        EXPECT_EQ(at, nullptr);
        if (at != nullptr)
            at->Release();
    });

    // Back at the start of the line (the box scrolls back), line 100 brought
    // into view at the bottom.
    ui->Key(ImGuiKey_Home);
    Frames(2);
    OnWorker([&] {
        Held<ITextProvider> pattern = Pattern<ITextProvider>(Find(root.p, L"FileText").p, UIA_TextPatternId);
        Held<ITextRangeProvider> line = LineRange(pattern.p, 102);
        ASSERT_EQ(Text(line.p), L"line 100\n");
        EXPECT_EQ(line->ScrollIntoView(FALSE), S_OK);
    });
    Frames(3);
    OnWorker([&] {
        Held<ITextProvider> pattern = Pattern<ITextProvider>(Find(root.p, L"FileText").p, UIA_TextPatternId);
        const std::vector<UiaRect> shown = RectanglesOf(LineRange(pattern.p, 102).p);
        ASSERT_EQ(shown.size(), 1u) << "line 100 is not in view";
        EXPECT_NEAR(shown[0].height, ImGui::GetFontSize(), 0.5) << "line 100 is cut";
        const std::vector<UiaRect> below = RectanglesOf(LineRange(pattern.p, 103).p);
        EXPECT_TRUE(below.empty() || below[0].height < ImGui::GetFontSize())
            << "the line after it shows whole: line 100 is not at the bottom";

        // Above the first line in view, inside the box: the first line in view.
        const std::vector<UiaRect> before = RectanglesOf(LineRange(pattern.p, 10).p);
        EXPECT_TRUE(before.empty()) << "line 8 is in view";
        ITextRangeProvider* at = nullptr;
        ASSERT_EQ(pattern->RangeFromPoint({box.left + 10.0, box.top + 1.0}, &at), S_OK);
        Held<ITextRangeProvider> point(at);
        point->ExpandToEnclosingUnit(TextUnit_Line);
        EXPECT_FALSE(RectanglesOf(point.p).empty())
            << "the point found a line out of view: " << WideToUtf8Text(Text(point.p));
    });

    // Exit, in the open File menu.
    OnWorker([&] {
        EXPECT_EQ(Pattern<IExpandCollapseProvider>(Find(root.p, L"FileMenu").p, UIA_ExpandCollapsePatternId)->Expand(),
                  S_OK);
    });
    ASSERT_TRUE(FramesUntil([] { return g_fileMenuOpen; }));
    Frames(2);
    OnWorker([&] {
        const UiaRect exit = BoundsOf(Find(root.p, L"Exit").p);
        ASSERT_GT(exit.width, 0.0);
        Held<IRawElementProviderFragmentRoot> fragmentRoot;
        root->QueryInterface(__uuidof(IRawElementProviderFragmentRoot), (void**)&fragmentRoot.p);
        ASSERT_TRUE(fragmentRoot);
        IRawElementProviderFragment* found = nullptr;
        ASSERT_EQ(
            fragmentRoot->ElementProviderFromPoint(exit.left + exit.width / 2, exit.top + exit.height / 2, &found),
            S_OK);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(StringProperty(Simple(found).p, UIA_AutomationIdPropertyId), L"Exit");
        found->Release();
    });
}

// The file list scrolls as a Windows list box: a small step is a row, a large
// one a page; a percentage set reads back as set; a row brought into view
// from below stands at the bottom, from above at the top.
TEST_F(UiaFolderTest, TheListScrollsByRowsAndPages)
{
    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    Frames(2);
    // The first row wholly in view, and how many rows are.
    const auto topRow = [] {
        const ControlFrame frame = g_lastFrame;
        return (int)std::ceil((frame.listVisible.Min.y - frame.rowsTop) / frame.rowHeight - 0.01f);
    };
    const ControlFrame frame = g_lastFrame;
    const int page = (int)(frame.listVisible.GetHeight() / frame.rowHeight);
    ASSERT_GT(page, 2);
    ASSERT_EQ(topRow(), 0);
    const auto scroll = [&](ScrollAmount amount) {
        OnWorker([&] {
            EXPECT_EQ(Pattern<IScrollProvider>(Find(root.p, L"FileList").p, UIA_ScrollPatternId)
                          ->Scroll(ScrollAmount_NoAmount, amount),
                      S_OK);
        });
        Frames(3);
    };
    scroll(ScrollAmount_SmallIncrement);
    EXPECT_EQ(topRow(), 1) << "a small step down";
    scroll(ScrollAmount_LargeIncrement);
    EXPECT_EQ(topRow(), 1 + page) << "a page down";
    scroll(ScrollAmount_SmallDecrement);
    EXPECT_EQ(topRow(), page) << "a small step up";
    scroll(ScrollAmount_LargeDecrement);
    EXPECT_EQ(topRow(), 0) << "a page up";

    for (double percent : {50.0, 33.0, 100.0, 0.0})
    {
        OnWorker([&] {
            EXPECT_EQ(Pattern<IScrollProvider>(Find(root.p, L"FileList").p, UIA_ScrollPatternId)
                          ->SetScrollPercent(-1.0, percent),
                      S_OK);
        });
        Frames(3);
        OnWorker([&] {
            double read = -2.0;
            EXPECT_EQ(Pattern<IScrollProvider>(Find(root.p, L"FileList").p, UIA_ScrollPatternId)
                          ->get_VerticalScrollPercent(&read),
                      S_OK);
            EXPECT_DOUBLE_EQ(read, percent);
        });
    }

    // Rows brought into view: from below to the bottom, from above to the top.
    const auto bringIntoView = [&](int index) {
        OnWorker([&] {
            Held<IRawElementProviderSimple> row = RowAt(index);
            ASSERT_TRUE(row);
            EXPECT_EQ(Pattern<IScrollItemProvider>(row.p, UIA_ScrollItemPatternId)->ScrollIntoView(), S_OK);
        });
        Frames(3);
        UiaRect row = {};
        OnWorker([&] { row = BoundsOf(RowAt(index).p); });
        return row;
    };
    POINT origin = {0, 0};
    ::ClientToScreen(g_mainWindow, &origin);
    const ControlFrame now = g_lastFrame;
    const double visibleTop = (double)origin.y + now.listVisible.Min.y,
                 visibleBottom = (double)origin.y + now.listVisible.Max.y;
    const UiaRect below = bringIntoView(60);
    EXPECT_NEAR(below.top + below.height, visibleBottom, 1.0) << "a row from below stands at the bottom";
    const UiaRect above = bringIntoView(30);
    EXPECT_NEAR(above.top, visibleTop, 1.0) << "a row from above stands at the top";
}

// While a dialog of ours is open, nothing a reader asks is done, then or later.
TEST_F(UiaFolderTest, NothingIsDoneBehindADialog)
{
    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    ASSERT_NO_FATAL_FAILURE(ChooseTheFileAndEditIt(L"file100.md"));
    ui->Key(ImGuiKey_Tab, false, true); // back to the list
    Frames(2);
    ASSERT_EQ(FocusedControl(), kFileList);
    const int focusedRow = FocusedRow();
    const float listScroll = g_lastFrame.rowsTop, textTop = g_lastFrame.textOrigin.y;
    ::EnableWindow(g_mainWindow, FALSE);
    OnWorker([&] {
        Held<IRawElementProviderSimple> box = Find(root.p, L"FileText");
        EXPECT_EQ(Fragment(box.p)->SetFocus(), (HRESULT)UIA_E_ELEMENTNOTENABLED);
        Held<IRawElementProviderSimple> row = Find(root.p, L"file130.md");
        EXPECT_EQ(Fragment(row.p)->SetFocus(), (HRESULT)UIA_E_ELEMENTNOTENABLED);
        EXPECT_EQ(Pattern<IScrollItemProvider>(row.p, UIA_ScrollItemPatternId)->ScrollIntoView(),
                  (HRESULT)UIA_E_ELEMENTNOTENABLED);
        Held<ITextProvider> text = Pattern<ITextProvider>(box.p, UIA_TextPatternId);
        Held<ITextRangeProvider> line = LineRange(text.p, 80);
        EXPECT_EQ(line->Select(), (HRESULT)UIA_E_ELEMENTNOTENABLED);
        EXPECT_EQ(line->ScrollIntoView(TRUE), (HRESULT)UIA_E_ELEMENTNOTENABLED);
    });
    Frames(3);
    ::EnableWindow(g_mainWindow, TRUE);
    Frames(10);
    EXPECT_EQ(FocusedControl(), kFileList) << "a focus asked for behind the dialog moved it after";
    EXPECT_EQ(FocusedRow(), focusedRow);
    EXPECT_EQ(g_lastFrame.rowsTop, listScroll) << "the list scrolled after the dialog";
    EXPECT_EQ(g_lastFrame.textOrigin.y, textTop) << "the text scrolled after the dialog";
    ImGuiInputTextState* state = ImGui::GetInputTextState(g_lastFrame.controls[kFileText].item);
    EXPECT_TRUE(state == nullptr || !state->HasSelection()) << "the text was selected after the dialog";
}

// The interval's − and + are named by what they do; no tab claims a key of
// the window's as its own.
TEST_F(UiaProviderTest, NamesSayWhatControlsDo)
{
    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    g_tabToSelect = kSettingsTab;
    ASSERT_TRUE(FramesUntil([] { return g_shownTab == kSettingsTab; }));
    Frames(1);
    OnWorker([&] {
        EXPECT_EQ(StringProperty(Find(root.p, L"IntervalDown").p, UIA_NamePropertyId), L"Decrease Backup Interval");
        EXPECT_EQ(StringProperty(Find(root.p, L"IntervalUp").p, UIA_NamePropertyId), L"Increase Backup Interval");
        for (const wchar_t* tab : {L"FilesTab", L"BackupTab", L"SettingsTab"})
            EXPECT_EQ(StringProperty(Find(root.p, tab).p, UIA_AcceleratorKeyPropertyId), L"") << WideToUtf8Text(tab);
    });
}

// When a dialog a button opened closes and the focus is back on the button,
// a reader is told so through UI Automation too.
TEST_F(UiaProviderTest, AfterADialogTheFocusIsAnnouncedAgain)
{
    PatchedImport listening(&__imp_UiaClientsAreListening, (const void*)ClientsListening);
    PatchedImport events(&__imp_UiaRaiseAutomationEvent, (const void*)RaiseEvent);
    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    g_tabToSelect = kBackupTab;
    ASSERT_TRUE(FramesUntil([] { return g_shownTab == kBackupTab; }));
    OnWorker([&] { EXPECT_EQ(Fragment(Find(root.p, L"ManualBackup").p)->SetFocus(), S_OK); });
    ASSERT_TRUE(FramesUntil([] { return FocusedControl() == kManualBackup; }));
    Frames(2);
    ASSERT_EQ(::GetFocus(), g_mainWindow);
    g_raised.clear();
    DialogDriver dialogs(std::vector<DialogAnswer>{DialogAnswer{DialogAnswer::Cancel}});
    AskForAction(kManualBackup, -1);
    Frames(3); // the save dialog comes and is cancelled in one of them
    const std::vector<SeenDialog> seen = dialogs.Finish();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(seen[0].found) << "no save dialog";
    Frames(2);
    EXPECT_EQ(::GetFocus(), g_mainWindow);
    EXPECT_TRUE(Seen({L"ManualBackup", UIA_AutomationFocusChangedEventId, 0, 0}))
        << "the focus came back unannounced: " << Describe();
}

// ---------------------------------------------------------------------------
// The end of the window

// What a fake UiaDisconnectAllProviders saw when it was called.
int g_disconnects = 0;
DWORD g_disconnectSendState = 0;
HRESULT WINAPI DisconnectAll()
{
    g_disconnects++;
    g_disconnectSendState = ::InSendMessageEx(nullptr);
    return S_OK;
}

// Windows' UI Automation has UiaDisconnectAllProviders (Wine 8's has not): it is
// handed over here, where the program asks for it.
FARPROC WINAPI WithDisconnectAll(HMODULE module, LPCSTR name)
{
    if ((ULONG_PTR)name > 0xFFFF && strcmp(name, "UiaDisconnectAllProviders") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(DisconnectAll));
    return g_getProcAddress(module, name);
}

// Closed by a message another thread sent, the window lets every provider go
// once it is destroyed, outside that sent message; from then on an element
// answers that it is gone without reading the record of the last frame, which
// the program's end frees.
TEST_F(UiaProviderTest, WhenTheWindowGoesEveryProviderGoes)
{
    ASSERT_NO_FATAL_FAILURE(ClientAsks());
    Held<IRawElementProviderSimple> box;
    OnWorker([&] { box = Find(root.p, L"FileText"); });
    ASSERT_TRUE(box);
    {
        PatchedImport windows("kernel32.dll", "GetProcAddress", (const void*)WithDisconnectAll);
        ASSERT_TRUE(windows.Active());
        g_getProcAddress = windows.Original<FARPROC(WINAPI*)(HMODULE, LPCSTR)>();
        std::thread closer([] { ::SendMessageW(g_mainWindow, WM_CLOSE, 0, 0); });
        while (::IsWindow(g_mainWindow) &&
               ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_ALLINPUT) == WAIT_OBJECT_0)
        {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                ::DispatchMessageW(&msg);
        }
        closer.join();
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
    }
    ASSERT_FALSE(::IsWindow(g_mainWindow));
    g_mainWindow = nullptr;
    EXPECT_EQ(g_disconnects, 1) << "UiaDisconnectAllProviders";
    EXPECT_NE(g_disconnectSendState & (ISMEX_SEND | ISMEX_REPLIED), (DWORD)ISMEX_SEND)
        << "called inside the sent WM_CLOSE, where it cannot call out";

    // The record of the last frame freed, as at the program's end: an element
    // that copied it before asking whether the window is gone would read freed
    // memory.
    g_lastFrame.~ControlFrame();
    memset((void*)&g_lastFrame, 0xDD, sizeof(g_lastFrame));
    HRESULT named = S_OK;
    OnWorker([&] {
        VARIANT name;
        name.vt = VT_EMPTY;
        named = box->GetPropertyValue(UIA_NamePropertyId, &name);
    });
    new (&g_lastFrame) ControlFrame(); // for the program's end, which frees it again
    EXPECT_EQ(named, (HRESULT)UIA_E_ELEMENTNOTAVAILABLE);
}

} // namespace
