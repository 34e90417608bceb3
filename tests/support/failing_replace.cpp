#include "support/failing_replace.h"

namespace testing_support
{

namespace
{

// What the replacements do; one FailingReplace at a time.
std::wstring g_folder;
ReplaceFault g_fault;
std::wstring g_replaced; // the file the failed replace was to replace, once it has failed
PatchedImport* g_replace = nullptr;
PatchedImport* g_move = nullptr;
PatchedImport* g_create = nullptr;
PatchedImport* g_delete = nullptr;

bool InFolder(const wchar_t* path)
{
    return path != nullptr && _wcsnicmp(path, g_folder.c_str(), g_folder.size()) == 0 && path[g_folder.size()] == L'\\';
}

bool Held(const wchar_t* path)
{
    return g_fault.replacedNameHeld && !g_replaced.empty() && path != nullptr &&
           _wcsicmp(path, g_replaced.c_str()) == 0;
}

// Fails, leaving the files as Windows documents it leaves them for each error,
// with or without a backup name.
BOOL WINAPI FailingReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                                LPVOID reserved)
{
    if (!InFolder(replaced))
        return g_replace->Original<decltype(&::ReplaceFileW)>()(replaced, replacement, backup, flags, exclude,
                                                                reserved);
    const auto move = g_move->Original<decltype(&::MoveFileExW)>();
    switch (g_fault.error)
    {
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
        // The replacement could not be renamed. With a backup name both files
        // keep their names; without one, the replaced file is gone.
        if (backup == nullptr)
            ::DeleteFileW(replaced);
        break;
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
        // The replacement could not be moved: it keeps its name, and the
        // replaced file has another, the backup name when there is one.
        move(replaced, backup != nullptr ? backup : (g_folder + L"\\replaced elsewhere").c_str(),
             MOVEFILE_REPLACE_EXISTING);
        break;
    default:
        // ERROR_UNABLE_TO_REMOVE_REPLACED, and ERROR_ACCESS_DENIED as a share
        // without WRITE_DAC answers: both files keep their names.
        break;
    }
    g_replaced = replaced;
    ::SetLastError(g_fault.error);
    return FALSE;
}

BOOL WINAPI FailingMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    if (g_fault.movesFail && (InFolder(from) || InFolder(to)))
    {
        ::SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    return g_move->Original<decltype(&::MoveFileExW)>()(from, to, flags);
}

HANDLE WINAPI HeldCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile)
{
    // Attributes can be read through any hold; the rest cannot.
    if (Held(path) && disposition != CREATE_NEW && (access & ~(DWORD)FILE_READ_ATTRIBUTES) != 0)
    {
        ::SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    return g_create->Original<decltype(&::CreateFileW)>()(path, access, share, security, disposition, flags,
                                                          templateFile);
}

BOOL WINAPI HeldDeleteFileW(LPCWSTR path)
{
    if (Held(path))
    {
        ::SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    return g_delete->Original<decltype(&::DeleteFileW)>()(path);
}

} // namespace

FailingReplace::FailingReplace(const std::wstring& folder, const ReplaceFault& fault)
{
    g_folder = folder;
    g_fault = fault;
    g_replaced.clear();
    replace_.reset(new PatchedImport("kernel32.dll", "ReplaceFileW", (const void*)&FailingReplaceFileW));
    move_.reset(new PatchedImport("kernel32.dll", "MoveFileExW", (const void*)&FailingMoveFileExW));
    create_.reset(new PatchedImport("kernel32.dll", "CreateFileW", (const void*)&HeldCreateFileW));
    delete_.reset(new PatchedImport("kernel32.dll", "DeleteFileW", (const void*)&HeldDeleteFileW));
    g_replace = replace_.get();
    g_move = move_.get();
    g_create = create_.get();
    g_delete = delete_.get();
}

FailingReplace::~FailingReplace()
{
    replace_.reset();
    move_.reset();
    create_.reset();
    delete_.reset();
    g_replace = g_move = g_create = g_delete = nullptr;
}

bool FailingReplace::Active() const
{
    return replace_->Active() && move_->Active() && create_->Active() && delete_->Active();
}

} // namespace testing_support
