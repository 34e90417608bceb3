#pragma once
// Names only the Unix side can give under Wine, whose file names through
// Windows are always case-insensitive.
#include <string>

namespace testing_support
{

// Copies the file at from into folder under exactly name, even where a name
// differing only in case is there (as in a case-sensitive folder on Windows).
// False outside Wine.
bool CopyUnderExactName(const std::wstring& from, const std::wstring& folder, const std::wstring& name);

} // namespace testing_support
