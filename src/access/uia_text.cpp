// The text box's text for UI Automation: its Text pattern and its ranges. A
// range is a pair of UTF-16 offsets into whatever text the box shows when it
// is read: every call holds it (and any range it is given) to the last frame's
// text first, so a range taken before another file was shown reads the new
// text. Every call reads the text as it was decoded when it was recorded
// (text_units.h), and costs no more than what it answers about: the lines,
// words or characters it moves over, the lines in view, a search of the text.
#include <oleacc.h>

#include <algorithm>
#include <vector>

#include "access/uia_element.h"
#include "app/app.h"

namespace
{

// An object of one interface of ours, counted, holding the element it
// belongs to (the text box's) for as long as it lives.
template <typename Interface> class OfElement : public Interface
{
  public:
    explicit OfElement(IRawElementProviderSimple* element) : element_(element) { element_->AddRef(); }
    virtual ~OfElement() { element_->Release(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (riid != __uuidof(IUnknown) && riid != __uuidof(Interface) && !Answers(riid))
            return E_NOINTERFACE;
        *out = static_cast<Interface*>(this);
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

  protected:
    virtual bool Answers(REFIID) const { return false; } // an interface id of our own, besides
    IRawElementProviderSimple* element_;

  private:
    LONG references_ = 1;
};

// The lines of the text in view, [first, last]; none (last < first) when the
// box shows none.
void LinesInView(const ControlFrame& frame, int& first, int& last)
{
    const float height = std::max(1.0f, frame.lineHeight);
    const int lines = LineCount(frame.text->text);
    first = std::max(0, (int)std::floor((frame.textVisible.Min.y - frame.textOrigin.y) / height));
    last = std::min(lines - 1, (int)std::floor((frame.textVisible.Max.y - 1.0f - frame.textOrigin.y) / height));
}

// The text box's Text pattern: its ranges are offsets into whatever text the
// box shows when they are read, held against the last frame's.
class TextPattern : public OfElement<ITextProvider>
{
  public:
    explicit TextPattern(IRawElementProviderSimple* element) : OfElement(element) {}

    HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) override;
    HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** out) override;
    HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple*, ITextRangeProvider** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        return E_INVALIDARG; // the text has no embedded elements
    }
    HRESULT STDMETHODCALLTYPE RangeFromPoint(UiaPoint point, ITextRangeProvider** out) override;
    HRESULT STDMETHODCALLTYPE get_DocumentRange(ITextRangeProvider** out) override;
    HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(SupportedTextSelection* out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = SupportedTextSelection_Single;
        return S_OK;
    }

  private:
    // The last frame, while the text box is in it.
    HRESULT Begin(ControlFrame& frame) const { return ElementFrame(element_, frame); }
    // An array of one range.
    HRESULT OneRange(int start, int end, SAFEARRAY** out) const;
    template <typename T> HRESULT Begin(T** out, ControlFrame& frame) const
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        return Begin(frame);
    }
};

// A range of the text box's text, [start, end) in UTF-16 offsets.
class TextRange : public OfElement<ITextRangeProvider>
{
  public:
    TextRange(IRawElementProviderSimple* element, int start, int end) : OfElement(element), start_(start), end_(end) {}

    // Ranges passed back to us are ours: this interface id says so.
    static const IID kOurs;

    HRESULT STDMETHODCALLTYPE Clone(ITextRangeProvider** out) override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(out, frame);
        if (ready != S_OK)
            return ready;
        *out = new TextRange(element_, start_, end_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Compare(ITextRangeProvider* range, BOOL* same) override
    {
        return Against(range, same, [&](int start, int end) { return (BOOL)(start_ == start && end_ == end); });
    }
    HRESULT STDMETHODCALLTYPE CompareEndpoints(TextPatternRangeEndpoint endpoint, ITextRangeProvider* range,
                                               TextPatternRangeEndpoint targetEndpoint, int* order) override
    {
        return Against(range, order, [&](int start, int end) {
            return At(endpoint) - (targetEndpoint == TextPatternRangeEndpoint_Start ? start : end);
        });
    }
    HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(enum TextUnit unit) override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(frame);
        if (ready == S_OK)
            ExpandToUnit(frame.text->text, (ReadingUnit)unit, start_, end_);
        return ready;
    }
    HRESULT STDMETHODCALLTYPE FindAttribute(TEXTATTRIBUTEID, VARIANT, BOOL, ITextRangeProvider** out) override
    {
        ControlFrame frame;
        return Begin(out, frame); // no attribute is told, so none is found
    }
    HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignoreCase, ITextRangeProvider** out) override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(out, frame);
        if (ready != S_OK)
            return ready;
        if (text == nullptr || text[0] == L'\0')
            return E_INVALIDARG;
        std::wstring within = TextBetween(frame.text->text, start_, end_);
        std::wstring wanted = text;
        if (ignoreCase)
        {
            ::CharLowerBuffW(&within[0], (DWORD)within.size());
            ::CharLowerBuffW(&wanted[0], (DWORD)wanted.size());
        }
        const size_t at = backward ? within.rfind(wanted) : within.find(wanted);
        if (at != std::wstring::npos)
            *out = new TextRange(element_, start_ + (int)at, start_ + (int)(at + wanted.size()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAttributeValue(TEXTATTRIBUTEID, VARIANT* value) override
    {
        if (value == nullptr)
            return E_POINTER;
        value->vt = VT_EMPTY;
        ControlFrame frame;
        const HRESULT ready = Begin(frame);
        if (ready != S_OK)
            return ready;
        // The text has one look throughout and none of it is told apart.
        value->vt = VT_UNKNOWN;
        return ::UiaGetReservedNotSupportedValue(&value->punkVal);
    }
    HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** out) override;
    HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** out) override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(out, frame);
        if (ready != S_OK)
            return ready;
        *out = element_;
        element_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetText(int maxLength, BSTR* out) override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(out, frame);
        if (ready != S_OK)
            return ready;
        if (maxLength < -1)
            return E_INVALIDARG;
        // (No more of the text is read than is asked for.)
        const int end = maxLength >= 0 && maxLength < end_ - start_ ? start_ + maxLength : end_;
        std::wstring text = TextBetween(frame.text->text, start_, end);
        if (maxLength >= 0 && text.size() > (size_t)maxLength)
            text.resize((size_t)maxLength);
        return ReturnText(text, out);
    }
    HRESULT STDMETHODCALLTYPE Move(enum TextUnit unit, int count, int* moved) override
    {
        if (moved == nullptr)
            return E_POINTER;
        *moved = 0;
        ControlFrame frame;
        const HRESULT ready = Begin(frame);
        if (ready == S_OK && count != 0)
            *moved = MoveRange(frame.text->text, (ReadingUnit)unit, count, start_, end_);
        return ready;
    }
    HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(TextPatternRangeEndpoint endpoint, enum TextUnit unit, int count,
                                                 int* moved) override
    {
        if (moved == nullptr)
            return E_POINTER;
        *moved = 0;
        ControlFrame frame;
        const HRESULT ready = Begin(frame);
        if (ready == S_OK)
            *moved = MoveEndpoint(frame.text->text, (ReadingUnit)unit, count,
                                  endpoint == TextPatternRangeEndpoint_Start, start_, end_);
        return ready;
    }
    HRESULT STDMETHODCALLTYPE MoveEndpointByRange(TextPatternRangeEndpoint endpoint, ITextRangeProvider* range,
                                                  TextPatternRangeEndpoint targetEndpoint) override
    {
        int start, end;
        ControlFrame frame;
        const HRESULT ready = BeginWith(range, frame, start, end);
        if (ready != S_OK)
            return ready;
        const int to = targetEndpoint == TextPatternRangeEndpoint_Start ? start : end;
        if (endpoint == TextPatternRangeEndpoint_Start)
            start_ = to, end_ = std::max(end_, to);
        else
            end_ = to, start_ = std::min(start_, to);
        return S_OK;
    }
    // Selecting and scrolling are actions: none while a dialog of ours is open.
    HRESULT STDMETHODCALLTYPE Select() override
    {
        ControlFrame frame;
        const HRESULT ready = BeginAction(frame);
        if (ready == S_OK)
            AskForTextSelection(start_, end_);
        return ready;
    }
    HRESULT STDMETHODCALLTYPE AddToSelection() override { return UIA_E_INVALIDOPERATION; } // one selection only
    HRESULT STDMETHODCALLTYPE RemoveFromSelection() override { return UIA_E_INVALIDOPERATION; }
    // The range's first line to the top of the view, or its last to the bottom.
    HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL alignToTop) override
    {
        ControlFrame frame;
        const HRESULT ready = BeginAction(frame);
        if (ready != S_OK)
            return ready;
        const DecodedText& text = frame.text->text;
        const int last = end_ > start_ ? PreviousBoundary(text, ReadingUnit::Character, end_) : start_;
        AskToScroll(kFileText, LineOf(text, alignToTop ? start_ : last), alignToTop ? ScrollTo::Top : ScrollTo::Bottom);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** out) override
    {
        ControlFrame frame;
        const HRESULT ready = Begin(out, frame);
        if (ready == S_OK)
            *out = Unknowns(nullptr, 0);
        return ready;
    }

  private:
    static TextRange* Ours(ITextRangeProvider* range)
    {
        void* ours = nullptr;
        if (range == nullptr || FAILED(range->QueryInterface(kOurs, &ours)))
            return nullptr;
        static_cast<ITextRangeProvider*>(ours)->Release();
        return static_cast<TextRange*>(static_cast<ITextRangeProvider*>(ours));
    }
    int At(TextPatternRangeEndpoint endpoint) const
    {
        return endpoint == TextPatternRangeEndpoint_Start ? start_ : end_;
    }
    // The range held within the text: within its length, and on its characters' starts.
    void HeldTo(const DecodedText& text, int& start, int& end) const
    {
        const int length = TextLength(text);
        start = CharacterOffset(text, std::min(start_, length));
        end = std::max(start, CharacterOffset(text, std::min(end_, length)));
    }

    // The last frame, with the range held within the text it shows; an error
    // while the text box is not shown.
    HRESULT Begin(ControlFrame& frame)
    {
        const HRESULT ready = ElementFrame(element_, frame);
        if (ready == S_OK)
            HeldTo(frame.text->text, start_, end_);
        return ready;
    }
    template <typename T> HRESULT Begin(T** out, ControlFrame& frame)
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        return Begin(frame);
    }
    // The same, for an action: refused while a dialog of ours is open.
    HRESULT BeginAction(ControlFrame& frame)
    {
        const HRESULT ready = Begin(frame);
        return ready == S_OK && !WindowUsable() ? UIA_E_ELEMENTNOTENABLED : ready;
    }
    // The same, with another range of ours held within that text too.
    HRESULT BeginWith(ITextRangeProvider* range, ControlFrame& frame, int& start, int& end)
    {
        const TextRange* other = Ours(range);
        if (other == nullptr)
            return E_INVALIDARG;
        const HRESULT ready = Begin(frame);
        if (ready == S_OK)
            other->HeldTo(frame.text->text, start, end);
        return ready;
    }

    // An answer about this range and another, both held to the text.
    template <typename T, typename Answer> HRESULT Against(ITextRangeProvider* range, T* out, Answer answer)
    {
        if (out == nullptr)
            return E_POINTER;
        *out = T();
        int start, end;
        ControlFrame frame;
        const HRESULT ready = BeginWith(range, frame, start, end);
        if (ready == S_OK)
            *out = answer(start, end);
        return ready;
    }

    bool Answers(REFIID riid) const override { return riid == kOurs; }

    int start_, end_;
};

// {5b3d6b36-8a0e-4f57-9d55-3c0f2a7e91c4}
const IID TextRange::kOurs = {0x5b3d6b36, 0x8a0e, 0x4f57, {0x9d, 0x55, 0x3c, 0x0f, 0x2a, 0x7e, 0x91, 0xc4}};

HRESULT TextRange::GetBoundingRectangles(SAFEARRAY** out)
{
    ControlFrame frame;
    const HRESULT ready = Begin(out, frame);
    if (ready != S_OK)
        return ready;
    // One rectangle for each line in view the range is on, where its part of
    // that line is drawn; none for an empty range, nor for a part scrolled
    // out of view sideways.
    std::vector<double> rects;
    const DecodedText& text = frame.text->text;
    const ImRect& visible = frame.textVisible;
    int first, last;
    LinesInView(frame, first, last);
    const int startLine = LineOf(text, start_), endLine = LineOf(text, end_);
    for (int line = std::max(first, startLine); start_ < end_ && line <= std::min(last, endLine); line++)
    {
        int lineStart, lineEnd;
        LineBounds(text, line, lineStart, lineEnd);
        const int from = std::max(start_, lineStart), to = std::min(end_, lineEnd);
        // (A range that ends where a line starts takes nothing of that line.)
        if (from > to || (line == endLine && line != startLine && end_ == lineStart))
            continue;
        const float top = frame.textOrigin.y + (float)line * frame.lineHeight;
        ImRect rect(frame.textOrigin.x + XOf(text, from), top, frame.textOrigin.x + XOf(text, to),
                    top + frame.lineHeight);
        const bool empty = rect.Min.x == rect.Max.x;
        if (empty ? rect.Min.x < visible.Min.x || rect.Min.x > visible.Max.x
                  : rect.Max.x <= visible.Min.x || rect.Min.x >= visible.Max.x)
            continue;
        rect.ClipWithFull(visible);
        if (rect.Max.y <= rect.Min.y)
            continue;
        const UiaRect screen = ScreenRect(rect);
        rects.insert(rects.end(), {screen.left, screen.top, screen.width, screen.height});
    }
    *out = ::SafeArrayCreateVector(VT_R8, 0, (ULONG)rects.size());
    if (*out == nullptr)
        return E_OUTOFMEMORY;
    for (LONG i = 0; i < (LONG)rects.size(); i++)
        ::SafeArrayPutElement(*out, &i, &rects[i]);
    return S_OK;
}

HRESULT TextPattern::OneRange(int start, int end, SAFEARRAY** out) const
{
    IUnknown* range = new TextRange(element_, start, end);
    *out = Unknowns(&range, 1);
    range->Release();
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT TextPattern::GetSelection(SAFEARRAY** out)
{
    ControlFrame frame;
    const HRESULT ready = Begin(out, frame);
    if (ready != S_OK)
        return ready;
    // While the box is edited: the selected text, or the caret as an empty range.
    if (frame.caretOffset < 0)
    {
        *out = Unknowns(nullptr, 0);
        return S_OK;
    }
    const bool selected = frame.selectionStart < frame.selectionEnd;
    return OneRange(selected ? frame.selectionStart : frame.caretOffset,
                    selected ? frame.selectionEnd : frame.caretOffset, out);
}

HRESULT TextPattern::GetVisibleRanges(SAFEARRAY** out)
{
    ControlFrame frame;
    const HRESULT ready = Begin(out, frame);
    if (ready != S_OK)
        return ready;
    int first, last, start, end, unused;
    LinesInView(frame, first, last);
    LineBounds(frame.text->text, first, start, unused);
    LineBounds(frame.text->text, std::max(first, last), unused, end);
    return OneRange(start, std::max(start, end), out);
}

// The character boundary nearest the point among those of the text in view;
// a point outside the box is none of its text.
HRESULT TextPattern::RangeFromPoint(UiaPoint point, ITextRangeProvider** out)
{
    ControlFrame frame;
    const HRESULT ready = Begin(out, frame);
    if (ready != S_OK)
        return ready;
    POINT p = {(LONG)std::floor(point.x), (LONG)std::floor(point.y)};
    ::ScreenToClient(g_mainWindow, &p);
    const ImVec2 at((float)p.x, (float)p.y);
    if (!frame.controls[kFileText].rect.Contains(at))
        return E_INVALIDARG;
    const ImRect& visible = frame.textVisible;
    int first, last;
    LinesInView(frame, first, last);
    const float height = std::max(1.0f, frame.lineHeight);
    const int line = std::clamp((int)std::floor((at.y - frame.textOrigin.y) / height), first, std::max(first, last));
    const float across = ImClamp(at.x, visible.Min.x, visible.Max.x) - frame.textOrigin.x;
    const int offset = OffsetNearestX(frame.text->text, line, across, visible.Min.x - frame.textOrigin.x,
                                      visible.Max.x - frame.textOrigin.x);
    *out = new TextRange(element_, offset, offset);
    return S_OK;
}

HRESULT TextPattern::get_DocumentRange(ITextRangeProvider** out)
{
    ControlFrame frame;
    const HRESULT ready = Begin(out, frame);
    if (ready == S_OK)
        *out = new TextRange(element_, 0, TextLength(frame.text->text));
    return ready;
}

} // namespace

ITextProvider* NewTextPattern(IRawElementProviderSimple* textBox)
{
    return new TextPattern(textBox);
}
