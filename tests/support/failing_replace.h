#pragma once
// ReplaceFileW failing as Windows can make it fail where Wine never does, and
// what usually comes with it: the moves and opens after it failing too, as
// while another program holds the files. Only for the files of one folder;
// every other call goes to the real function.
#include <windows.h>

#include <memory>
#include <string>

#include "support/import_patch.h"

namespace testing_support
{

struct ReplaceFault
{
    DWORD error = 0;        // what ReplaceFileW fails with, leaving the files as Windows documents for it
    bool movesFail = false; // MoveFileExW fails with a sharing violation
    // Once the replace has failed, the name of the file it was to replace is
    // held: opening what is under it and deleting it fail with a sharing
    // violation. A new file can still be created under the empty name.
    bool replacedNameHeld = false;
};

// While it lives, this executable's own calls fail as told for folder's files.
class FailingReplace
{
  public:
    FailingReplace(const std::wstring& folder, const ReplaceFault& fault);
    ~FailingReplace();
    FailingReplace(const FailingReplace&) = delete;
    FailingReplace& operator=(const FailingReplace&) = delete;
    bool Active() const;

  private:
    std::unique_ptr<PatchedImport> replace_, move_, create_, delete_;
};

} // namespace testing_support
