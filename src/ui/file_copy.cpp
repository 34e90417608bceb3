// The one piece of the program that writes a user's file: it must never lose a
// byte. The new bytes go to a temporary file beside the destination, reach the
// disk, and only then take the destination's place in one step; a destination
// that is a link gets them in the file it links to, and a file with a second
// name (hard link) is rewritten in place so both names keep showing one file.
#include "ui/file_copy.h"

#include <shlwapi.h>
#include <strsafe.h>

#include <vector>

// Attributes a file can be given back after its bytes were replaced.
static const DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                                     FILE_ATTRIBUTE_TEMPORARY;

// What the destination path really names.
struct Destination
{
    wchar_t path[MAX_PATH]; // the file itself, links followed
    bool exists;
    DWORD attributes;
    DWORD links; // names the file has (hard links)
};

static bool ResolveDestination(const wchar_t* destination, Destination& d)
{
    d.exists = false;
    d.attributes = 0;
    d.links = 0;
    HANDLE file =
        ::CreateFileW(destination, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        // A file that does not exist yet is created where it was named.
        return ::GetLastError() == ERROR_FILE_NOT_FOUND && SUCCEEDED(::StringCchCopyW(d.path, MAX_PATH, destination));
    }
    wchar_t finalPath[MAX_PATH + 8]; // room for the \\?\ or \\?\UNC\ the system puts in front
    BY_HANDLE_FILE_INFORMATION info;
    const DWORD length = ::GetFinalPathNameByHandleW(file, finalPath, MAX_PATH + 8, FILE_NAME_NORMALIZED);
    const BOOL haveInfo = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    if (length == 0 || length >= MAX_PATH + 8 || !haveInfo)
        return false;

    // The plain form of the path, so it works wherever a classic path does.
    HRESULT copied;
    if (wcsncmp(finalPath, L"\\\\?\\UNC\\", 8) == 0)
        copied = ::StringCchPrintfW(d.path, MAX_PATH, L"\\\\%s", finalPath + 8);
    else if (wcsncmp(finalPath, L"\\\\?\\", 4) == 0)
        copied = ::StringCchCopyW(d.path, MAX_PATH, finalPath + 4);
    else
        copied = ::StringCchCopyW(d.path, MAX_PATH, finalPath);
    d.exists = true;
    d.attributes = info.dwFileAttributes;
    d.links = info.nNumberOfLinks;
    return SUCCEEDED(copied);
}

// Writes all of from's bytes over to's (both already existing), cuts to where
// they end and flushes them to the disk. False unless every byte went across.
static bool CopyContents(const wchar_t* from, const wchar_t* to)
{
    HANDLE in = ::CreateFileW(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return false;
    HANDLE out = ::CreateFileW(to, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size = {};
    bool ok = out != INVALID_HANDLE_VALUE && ::GetFileSizeEx(in, &size);
    std::vector<char> buffer(64 * 1024);
    LONGLONG copied = 0;
    while (ok)
    {
        DWORD got = 0, put = 0;
        if (!::ReadFile(in, buffer.data(), (DWORD)buffer.size(), &got, nullptr))
            ok = false;
        else if (got == 0)
            break;
        else if (!::WriteFile(out, buffer.data(), got, &put, nullptr) || put != got)
            ok = false;
        copied += got;
    }
    // A read that stops short of the size is a failed read, not the end of the file.
    ok = ok && copied == size.QuadPart && ::SetEndOfFile(out) && ::FlushFileBuffers(out);
    if (out != INVALID_HANDLE_VALUE)
        ::CloseHandle(out);
    ::CloseHandle(in);
    return ok;
}

// The new file takes the old one's place in one step, keeping its attributes
// (and on Windows its security, creation time and streams).
static bool PutInPlace(const wchar_t* newFile, const Destination& d)
{
    if (d.exists)
    {
        const DWORD attributes = d.attributes & kKeptAttributes;
        if (!::SetFileAttributesW(newFile, attributes ? attributes : FILE_ATTRIBUTE_NORMAL))
            return false;
        if (::ReplaceFileW(d.path, newFile, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                           nullptr, nullptr))
            return true;
        // Only this failure leaves the old file gone and the new one under its
        // temporary name, to be moved in as if there had been none.
        if (::GetLastError() != ERROR_UNABLE_TO_MOVE_REPLACEMENT)
            return false;
    }
    return ::MoveFileExW(newFile, d.path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool CopyFileReplacing(const wchar_t* source, const wchar_t* destination)
{
    Destination d;
    if (!ResolveDestination(destination, d))
        return false;
    // An in-place copy refuses a read-only destination; so does this one.
    if (d.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))
        return false;

    wchar_t folder[MAX_PATH];
    if (FAILED(::StringCchCopyW(folder, MAX_PATH, d.path)) || !::PathRemoveFileSpecW(folder))
        return false;
    wchar_t tempPath[MAX_PATH];
    if (::GetTempFileNameW(folder, L"tsm", 0, tempPath) == 0)
        return false;

    bool ok = false;
    bool removeTemp = true;
    if (d.links <= 1)
    {
        ok = CopyContents(source, tempPath) && PutInPlace(tempPath, d);
        removeTemp = !ok; // once in place, it is the destination
    }
    else if (CopyContents(d.path, tempPath))
    {
        // A rename would give only this name the new bytes: write them into the
        // file itself, its old bytes kept in the temporary file meanwhile.
        ok = CopyContents(source, d.path);
        // Should putting them back fail too, the temporary file is all that is left of them.
        removeTemp = ok || CopyContents(tempPath, d.path);
    }
    if (removeTemp)
    {
        ::SetFileAttributesW(tempPath, FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(tempPath);
    }
    return ok;
}
