// How the copy keeps its promise: the new bytes go to a temporary file beside
// the destination, reach the disk, and only then take the destination's place
// in one step; a destination that is a link gets them in the file it links to,
// and a file with a second name (hard link) is rewritten in place so both names
// keep showing one file.
//
// For a moment after a file changes, other programs (virus scanners, the search
// indexer, sync clients, the Gemini CLI itself) may hold it open without
// sharing it. Every step that opens, replaces, moves or deletes a file waits
// such a hold out, all of them up to one deadline for the whole copy; putting
// old bytes back and cleaning up may go on a little longer, and then the copy
// gives up: its caller's window is not answering meanwhile.
#include "files/file_copy.h"

#include <shlwapi.h>
#include <strsafe.h>

#include <algorithm>
#include <vector>

// How long one copy waits out other programs' holds, all steps together: a hold
// of up to 2 s passes. Putting old bytes back and removing the copy's own files
// wait until the second time at the latest, so that a copy that fails ends in
// the error box within 3 s in every case: the window that waits for it answers
// no messages meanwhile, and Windows calls it not responding after 5 s.
static const ULONGLONG kHoldWaitMs = 2200;
static const ULONGLONG kFinishMs = 2700;
static const DWORD kLongestPauseMs = 250;

// Attributes a file can be given back after its bytes were replaced.
static const DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                                     FILE_ATTRIBUTE_TEMPORARY;

static const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether error, met on path, may be another program holding the file for a
// moment, rather than a reason that waiting cannot cure. Access denied counts
// only on a file that is there and neither read-only nor a folder, and that
// this user may change: Windows refuses to replace or rename a file someone
// else has open with access denied, but so it refuses a file the user has no
// right to (another account's), for good. Opening it to delete it, sharing
// everything, tells them apart: a hold lets that through or refuses it with a
// sharing violation; a missing right refuses it with access denied again.
// Without a path, access denied does not count.
static bool HeldBriefly(DWORD error, const wchar_t* path)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return true;
    if (error != ERROR_ACCESS_DENIED || path == nullptr)
        return false;
    const DWORD attributes = ::GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    HANDLE file = ::CreateFileW(path, DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ::GetLastError() != ERROR_ACCESS_DENIED;
    ::CloseHandle(file);
    return true;
}

// Runs step, a system call that sets the last error when it fails, until it
// works, fails for a reason other than a brief hold on path, or the deadline
// passes; the pauses between tries grow 10, 20, 40 ... up to 250 ms. Afterwards
// the last error is the last try's.
template <typename Step> static bool Retry(ULONGLONG deadline, const wchar_t* path, Step step)
{
    for (DWORD pause = 10;; pause = std::min(pause * 2, kLongestPauseMs))
    {
        if (step())
            return true;
        const DWORD error = ::GetLastError();
        const ULONGLONG now = ::GetTickCount64();
        const bool wait = now < deadline && HeldBriefly(error, path);
        ::SetLastError(error);
        if (!wait)
            return false;
        ::Sleep((DWORD)std::min<ULONGLONG>(pause, deadline - now));
    }
}

static HANDLE OpenFile(const wchar_t* path, DWORD access, DWORD share, DWORD flags, ULONGLONG deadline)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    Retry(deadline, path, [&] {
        file = ::CreateFileW(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
        return file != INVALID_HANDLE_VALUE;
    });
    return file;
}

// A move that replaces whatever to names, in one step, once it is on the disk.
static bool MoveOver(const wchar_t* from, const wchar_t* to, ULONGLONG deadline)
{
    return Retry(deadline, to,
                 [&] { return ::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE; });
}

// Deletes a file of this copy's own, leaving the last error as it was, waiting
// out holds until the deadline: a virus scanner may be reading the file just made.
static bool RemoveTemporary(const wchar_t* path, ULONGLONG deadline)
{
    const DWORD error = ::GetLastError();
    ::SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    const bool removed =
        Retry(deadline, path, [&] { return ::DeleteFileW(path) != FALSE || ::GetLastError() == ERROR_FILE_NOT_FOUND; });
    ::SetLastError(error);
    return removed;
}

// What the destination path really names.
struct Destination
{
    wchar_t path[MAX_PATH]; // the file itself, links followed where the system names the file they lead to
    bool exists;
    DWORD attributes;
    bool inPlace; // rewritten in place: a file with a second name, or a link to a file the system cannot name
    DWORD volume; // the file's identity, to know it again under its name
    ULONGLONG index;
};

// A file's or folder's name on its volume, as the file system gives it.
struct NameOnVolume
{
    FILE_NAME_INFO info;
    wchar_t more[MAX_PATH];
};

// Whether destination, open as file, leads to another file; asked only when the
// system cannot name the file. Windows marks a symbolic link as a reparse point.
// Wine does not: its links are Unix ones, listed with the attributes and the
// identity of the file they lead to. But Wine, as Windows does, gives an open
// file or folder the name it has where it really is, so a file that is not on
// its folder's volume, or not in that folder under the name listed there, gives
// a link away. A linked folder on the way gives nothing away: the folder's own
// name follows it just the same.
static bool LeadsToAnotherFile(const wchar_t* destination, HANDLE file)
{
    WIN32_FIND_DATAW findData;
    HANDLE find = ::FindFirstFileW(destination, &findData);
    if (find == INVALID_HANDLE_VALUE)
        return true; // just opened, yet not listed: something stands between the name and the file
    ::FindClose(find);
    if (findData.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return true;

    wchar_t folderPath[MAX_PATH];
    if (FAILED(::StringCchCopyW(folderPath, MAX_PATH, destination)) || !::PathRemoveFileSpecW(folderPath))
        return false;
    HANDLE folder = ::CreateFileW(folderPath, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    NameOnVolume fileName, folderName;
    BY_HANDLE_FILE_INFORMATION fileInfo, folderInfo;
    const bool known = ::GetFileInformationByHandleEx(file, FileNameInfo, &fileName, sizeof(fileName)) &&
                       ::GetFileInformationByHandleEx(folder, FileNameInfo, &folderName, sizeof(folderName)) &&
                       ::GetFileInformationByHandle(file, &fileInfo) &&
                       ::GetFileInformationByHandle(folder, &folderInfo);
    ::CloseHandle(folder);
    if (!known)
        return false;
    if (fileInfo.dwVolumeSerialNumber != folderInfo.dwVolumeSerialNumber)
        return true;
    // The folder's name, then the file's as listed (a root folder's name is "\").
    int folderLength = (int)(folderName.info.FileNameLength / sizeof(wchar_t));
    if (folderLength > 0 && folderName.info.FileName[folderLength - 1] == L'\\')
        folderLength--;
    wchar_t expected[2 * MAX_PATH];
    return FAILED(::StringCchPrintfW(expected, 2 * MAX_PATH, L"%.*s\\%s", folderLength, folderName.info.FileName,
                                     findData.cFileName)) ||
           ::CompareStringOrdinal(expected, -1, fileName.info.FileName,
                                  (int)(fileName.info.FileNameLength / sizeof(wchar_t)), TRUE) != CSTR_EQUAL;
}

static bool ResolveDestination(const wchar_t* destination, ULONGLONG deadline, Destination& d)
{
    d.exists = false;
    d.attributes = 0;
    d.inPlace = false;
    HANDLE file = OpenFile(destination, FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_BACKUP_SEMANTICS, deadline);
    if (file == INVALID_HANDLE_VALUE)
    {
        // A file that does not exist yet is created where it was named.
        return ::GetLastError() == ERROR_FILE_NOT_FOUND && SUCCEEDED(::StringCchCopyW(d.path, MAX_PATH, destination));
    }
    wchar_t finalPath[MAX_PATH + 8]; // room for the \\?\ or \\?\UNC\ the system puts in front
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL haveInfo = ::GetFileInformationByHandle(file, &info);
    const DWORD length = ::GetFinalPathNameByHandleW(file, finalPath, MAX_PATH + 8, FILE_NAME_NORMALIZED);
    // The final path is needed only to follow a link. Volumes the mount manager
    // does not know (RAM disks, mounted images, Dokan drives) have none, though
    // their files open fine: a plain file there is used by its own path, and a
    // link gets its bytes written in place through it.
    const bool unnamedLink = length == 0 && LeadsToAnotherFile(destination, file);
    ::CloseHandle(file);
    if (!haveInfo || length >= MAX_PATH + 8)
        return false;

    // The plain form of the path, so it works wherever a classic path does.
    HRESULT copied;
    if (length == 0)
        copied = ::StringCchCopyW(d.path, MAX_PATH, destination);
    else if (wcsncmp(finalPath, L"\\\\?\\UNC\\", 8) == 0)
        copied = ::StringCchPrintfW(d.path, MAX_PATH, L"\\\\%s", finalPath + 8);
    else if (wcsncmp(finalPath, L"\\\\?\\", 4) == 0)
        copied = ::StringCchCopyW(d.path, MAX_PATH, finalPath + 4);
    else
        copied = ::StringCchCopyW(d.path, MAX_PATH, finalPath);
    d.exists = true;
    d.attributes = info.dwFileAttributes;
    d.inPlace = info.nNumberOfLinks > 1 || unnamedLink;
    d.volume = info.dwVolumeSerialNumber;
    d.index = (ULONGLONG)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    return SUCCEEDED(copied);
}

// Writes all of from's bytes over to's (both already existing), cuts to where
// they end and flushes them to the disk. False unless every byte went across;
// to is left untouched when either file cannot be opened, and touched says
// whether it was opened for writing.
static bool CopyContents(const wchar_t* from, const wchar_t* to, ULONGLONG deadline, bool* touched = nullptr)
{
    if (touched != nullptr)
        *touched = false;
    HANDLE in = OpenFile(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_FLAG_SEQUENTIAL_SCAN, deadline);
    if (in == INVALID_HANDLE_VALUE)
        return false;
    HANDLE out = OpenFile(to, GENERIC_WRITE, 0, 0, deadline);
    if (touched != nullptr)
        *touched = out != INVALID_HANDLE_VALUE;
    LARGE_INTEGER size = {};
    bool ok = out != INVALID_HANDLE_VALUE && ::GetFileSizeEx(in, &size);
    std::vector<char> buffer(64 * 1024);
    LONGLONG copied = 0;
    while (ok)
    {
        DWORD got = 0;
        if (!::ReadFile(in, buffer.data(), (DWORD)buffer.size(), &got, nullptr))
            ok = false;
        else if (got == 0)
            break;
        // A write can take fewer bytes than it was given (a disk filling up):
        // the next one takes the rest, or fails and says why.
        for (DWORD done = 0, put = 0; ok && done < got; done += put)
            ok = ::WriteFile(out, buffer.data() + done, got - done, &put, nullptr) && put > 0;
        copied += got;
    }
    // A read that stops short of the size is a failed read, not the end of the file.
    ok = ok && copied == size.QuadPart && ::SetEndOfFile(out) && ::FlushFileBuffers(out);
    const DWORD error = ::GetLastError();
    if (out != INVALID_HANDLE_VALUE)
        ::CloseHandle(out);
    ::CloseHandle(in);
    ::SetLastError(error);
    return ok;
}

// Whether path names the very file d was when the copy began: then it still
// holds the old bytes, for nothing here writes into a file it replaces.
static bool StillTheFile(const wchar_t* path, const Destination& d)
{
    HANDLE file = ::CreateFileW(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool same = ::GetFileInformationByHandle(file, &info) && info.dwVolumeSerialNumber == d.volume &&
                      ((ULONGLONG)info.nFileIndexHigh << 32 | info.nFileIndexLow) == d.index;
    ::CloseHandle(file);
    return same;
}

// Puts the old bytes, kept under the name backup, back under the destination's
// empty name: by moving them back, else by copying them into a new file; never
// over a file that is there. True only when the name holds all of them again.
// It waits out holds until finish, which may be later than the copy's own deadline.
static bool PutBack(const wchar_t* backup, const wchar_t* path, ULONGLONG finish)
{
    const ULONGLONG deadline = finish;
    if (Retry(deadline, backup, [&] { return ::MoveFileExW(backup, path, MOVEFILE_WRITE_THROUGH) != FALSE; }))
        return true;
    HANDLE created = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(created);
    if (CopyContents(backup, path, deadline))
        return true;
    // Part of the old bytes would pass for the file: all of them stay in the backup.
    RemoveTemporary(path, finish);
    return false;
}

// After a replace that did not put the new file in place, the old bytes may be
// under the name backup (the replace moves them there first). They are deleted
// only once the destination's name is known to hold them again: it still names
// the very file it named, or they were put back whole under its empty name.
// Otherwise, whatever is under that name now, the backup stays and keptAt names
// it: it may be all that is left of them.
static void SettleBackup(const wchar_t* backup, const Destination& d, ULONGLONG finish, wchar_t (&keptAt)[MAX_PATH])
{
    if (::GetFileAttributesW(backup) == INVALID_FILE_ATTRIBUTES && ::GetLastError() == ERROR_FILE_NOT_FOUND)
        return; // the replace moved nothing there
    const DWORD error = ::GetLastError();
    const bool nameIsEmpty = ::GetFileAttributesW(d.path) == INVALID_FILE_ATTRIBUTES &&
                             (::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND);
    if (StillTheFile(d.path, d) || (nameIsEmpty && PutBack(backup, d.path, finish)))
        RemoveTemporary(backup, finish);
    else
        ::StringCchCopyW(keptAt, MAX_PATH, backup);
    ::SetLastError(error);
}

// The new file takes the old one's place in one step, keeping its attributes
// (and on Windows its security, creation time and streams). The replace moves
// the old file to a second temporary name first, so that whatever fails, its
// bytes are under a name known here, never lost.
static bool PutInPlace(const wchar_t* newFile, const Destination& d, const wchar_t* folder, ULONGLONG deadline,
                       ULONGLONG finish, wchar_t (&keptAt)[MAX_PATH])
{
    if (!d.exists)
        return MoveOver(newFile, d.path, deadline);

    const DWORD attributes = d.attributes & kKeptAttributes;
    if (!Retry(deadline, newFile,
               [&] { return ::SetFileAttributesW(newFile, attributes ? attributes : FILE_ATTRIBUTE_NORMAL) != FALSE; }))
        return false;
    // Holds are waited out before the replace, not by it: a replace that meets
    // a held file fails, and Wine's leaves an empty rfNNNN.tmp behind.
    HANDLE unheld = OpenFile(d.path, DELETE, kShareAll, 0, deadline);
    if (unheld == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(unheld);

    // Only the unique name is wanted: the replace moves the old file there.
    wchar_t backup[MAX_PATH];
    if (::GetTempFileNameW(folder, L"tsm", 0, backup) == 0)
        return false;
    if (!RemoveTemporary(backup, deadline))
        return false;

    // Access denied is not waited out here: a network share that grants change
    // but not WRITE_DAC always refuses the replace so, and the move below
    // replaces just as well without it.
    const DWORD flags = REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS;
    if (Retry(deadline, nullptr,
              [&] { return ::ReplaceFileW(d.path, newFile, backup, flags, nullptr, nullptr) != FALSE; }))
    {
        RemoveTemporary(backup, finish); // the new bytes are in
        return true;
    }
    const DWORD error = ::GetLastError();
    // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the old file went to the backup name
    // and the new one is still under its temporary name: move it in. A share
    // that refuses the replace for want of WRITE_DAC takes the move as well, and
    // so do network and virtual drives that have no replace at all (they fail
    // it as not supported, as an invalid function or with an invalid parameter,
    // before anything moved). Otherwise (ERROR_UNABLE_TO_REMOVE_REPLACED,
    // ERROR_UNABLE_TO_MOVE_REPLACEMENT with a backup name, and the rest)
    // nothing moved: the destination still has its old bytes.
    const bool noReplace =
        error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER;
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 || noReplace ||
        (error == ERROR_ACCESS_DENIED && HeldBriefly(error, d.path)))
    {
        if (MoveOver(newFile, d.path, deadline))
        {
            RemoveTemporary(backup, finish); // the new bytes are in
            return true;
        }
        const DWORD moveError = ::GetLastError();
        SettleBackup(backup, d, finish, keptAt);
        ::SetLastError(moveError);
        return false;
    }
    SettleBackup(backup, d, finish, keptAt);
    ::SetLastError(error);
    return false;
}

bool CopyFileReplacing(const wchar_t* source, const wchar_t* destination, wchar_t (&keptAt)[MAX_PATH])
{
    keptAt[0] = L'\0';
    const ULONGLONG start = ::GetTickCount64();
    const ULONGLONG deadline = start + kHoldWaitMs;
    const ULONGLONG finish = start + kFinishMs;
    Destination d;
    if (!ResolveDestination(destination, deadline, d))
        return false;
    // An in-place copy refuses a read-only destination; so does this one.
    if (d.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))
    {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }

    wchar_t folder[MAX_PATH];
    if (FAILED(::StringCchCopyW(folder, MAX_PATH, d.path)) || !::PathRemoveFileSpecW(folder))
        return false;
    wchar_t tempPath[MAX_PATH];
    if (::GetTempFileNameW(folder, L"tsm", 0, tempPath) == 0)
        return false;

    bool ok = false;
    bool removeTemp = true;
    if (!d.inPlace)
    {
        ok = CopyContents(source, tempPath, deadline) && PutInPlace(tempPath, d, folder, deadline, finish, keptAt);
        removeTemp = !ok; // once in place, it is the destination
    }
    else if (CopyContents(d.path, tempPath, deadline))
    {
        // A rename would give only this name the new bytes: write them into the
        // file itself, its old bytes kept in the temporary file meanwhile.
        bool touched = false;
        ok = CopyContents(source, d.path, deadline, &touched);
        // Written into and failed, it gets its old bytes back, waiting out a
        // hold until finish. Should that fail too, the temporary file is all
        // that is left of them: it stays, and keptAt names it.
        const DWORD error = ::GetLastError();
        removeTemp = ok || !touched || CopyContents(tempPath, d.path, finish);
        if (!removeTemp)
            ::StringCchCopyW(keptAt, MAX_PATH, tempPath);
        ::SetLastError(error);
    }
    if (removeTemp)
        RemoveTemporary(tempPath, finish);
    return ok;
}
