/*
 * Wraps a UI Automation node in an owner that can be moved but not copied, and walks the tree with
 * it. Navigate takes single steps; Children repeats them along the siblings, and Find goes down
 * through Children. String, Number and Flag all go through Property and turn a failed call or an
 * unexpected type into their default.
 */
#include "support/uia.h"

namespace testing_support
{

UiaElement::UiaElement(HUIANODE node) : node_(node) {}

UiaElement::UiaElement(UiaElement&& other) noexcept : node_(other.node_)
{
    // Left in place, the node would be released twice, once by each destructor.
    other.node_ = nullptr;
}

UiaElement& UiaElement::operator=(UiaElement&& other) noexcept
{
    // Without this check, assigning an element to itself would release the node it goes on
    // holding.
    if (this != &other)
    {
        if (node_ != nullptr)
            ::UiaNodeRelease(node_);
        node_ = other.node_;
        other.node_ = nullptr;
    }
    return *this;
}

UiaElement::~UiaElement()
{
    if (node_ != nullptr)
        ::UiaNodeRelease(node_);
}

UiaElement UiaElement::Navigate(NavigateDirection direction) const
{
    if (node_ == nullptr)
        return UiaElement();
    // The true condition lets navigation stop at any node, and the element scope asks for that
    // node alone, without its relatives.
    UiaCondition always = {ConditionType_True};
    UiaCacheRequest request = {&always, TreeScope_Element, nullptr, 0, nullptr, 0, AutomationElementMode_Full};
    SAFEARRAY* found = nullptr;
    BSTR structure = nullptr;
    if (FAILED(::UiaNavigate(node_, direction, &always, &request, &found, &structure)) || found == nullptr)
    {
        ::SysFreeString(structure);
        return UiaElement();
    }
    // The first column of the first row holds the node.
    LONG at[2] = {0, 0};
    VARIANT v;
    ::VariantInit(&v);
    HUIANODE node = nullptr;
    // Taking the node from the variant passes its reference on, so the variant is cleared only
    // when that fails. If either call fails, node stays null and the result is empty.
    if (SUCCEEDED(::SafeArrayGetElement(found, at, &v)) && FAILED(::UiaHUiaNodeFromVariant(&v, &node)))
        ::VariantClear(&v);
    ::SafeArrayDestroy(found);
    ::SysFreeString(structure);
    return UiaElement(node); // the copy's reference is the node's
}

std::vector<UiaElement> UiaElement::Children() const
{
    std::vector<UiaElement> children;
    for (UiaElement child = Navigate(NavigateDirection_FirstChild); child;)
    {
        // The sibling is fetched first, because the move below leaves child empty.
        UiaElement next = child.Navigate(NavigateDirection_NextSibling);
        children.push_back(std::move(child));
        child = std::move(next);
    }
    return children;
}

UiaElement UiaElement::Find(const std::wstring& automationId) const
{
    for (UiaElement& child : Children())
    {
        // A child is tested before anything below it, and its whole subtree before its next
        // sibling.
        if (child.AutomationId() == automationId)
            return std::move(child);
        UiaElement below = child.Find(automationId);
        if (below)
            return below;
    }
    return UiaElement();
}

HRESULT UiaElement::Property(PROPERTYID property, VARIANT& value) const
{
    ::VariantInit(&value);
    // value is initialised even when there is no node, so callers may clear it whatever the
    // result.
    return node_ == nullptr ? E_FAIL : ::UiaGetPropertyValue(node_, property, &value);
}

std::wstring UiaElement::String(PROPERTYID property) const
{
    VARIANT v;
    std::wstring text;
    // The stored length is used, so a null character inside the text does not cut it short.
    if (SUCCEEDED(Property(property, v)) && v.vt == VT_BSTR && v.bstrVal != nullptr)
        text.assign(v.bstrVal, ::SysStringLen(v.bstrVal));
    ::VariantClear(&v);
    return text;
}

int UiaElement::Number(PROPERTYID property) const
{
    VARIANT v;
    int number = -1;
    if (SUCCEEDED(Property(property, v)) && v.vt == VT_I4)
        number = v.lVal;
    ::VariantClear(&v);
    return number;
}

bool UiaElement::Flag(PROPERTYID property) const
{
    VARIANT v;
    bool flag = false;
    // VARIANT_TRUE is -1, so the test is against false and not against 1.
    if (SUCCEEDED(Property(property, v)) && v.vt == VT_BOOL)
        flag = v.boolVal != VARIANT_FALSE;
    ::VariantClear(&v);
    return flag;
}

std::vector<int> UiaElement::RuntimeId() const
{
    std::vector<int> id;
    SAFEARRAY* parts = nullptr;
    if (node_ == nullptr || FAILED(::UiaGetRuntimeId(node_, &parts)) || parts == nullptr)
        return id;
    // These bounds describe an empty array, so if they cannot be read the loop does not run.
    LONG low = 0, high = -1;
    ::SafeArrayGetLBound(parts, 1, &low);
    ::SafeArrayGetUBound(parts, 1, &high);
    for (LONG i = low; i <= high; i++)
    {
        int part = 0;
        ::SafeArrayGetElement(parts, &i, &part);
        id.push_back(part);
    }
    ::SafeArrayDestroy(parts);
    return id;
}

UiaElement UiaOfWindow(HWND window)
{
    HUIANODE node = nullptr;
    if (FAILED(::UiaNodeFromHandle(window, &node)))
        return UiaElement();
    return UiaElement(node);
}

} // namespace testing_support
