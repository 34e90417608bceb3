/*
 * Gives the tests real files to work on: known folders, whole-file reads and writes, links, a disk
 * run full, and an existing file moved away for a while. Links take one of two routes, chosen by
 * IsWine: a Unix program run through RunUnixProgram, or the Win32 call. FinalPath underlies both
 * making and removing them, since IsLink compares its answer with the path asked about. RemoveTree
 * asks IsLink before it goes into a folder, and UniqueTempFolder uses RemoveTree to start from
 * nothing.
 */
#include "support/files.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <vector>

namespace testing_support
{

namespace
{

// Runs a Unix program with these arguments, then the paths in their Unix form,
// and waits for it. False where that cannot be done: outside Wine.
bool RunUnixProgram(std::vector<std::string> arguments, const std::vector<std::wstring>& paths)
{
    // Wine's own ways into the Unix side; a real Windows has neither.
    typedef LONG(CDECL * SpawnFn)(char* const argv[], int wait);
    typedef char*(CDECL * UnixNameFn)(const wchar_t* dosName);
    SpawnFn spawn = (SpawnFn)(void*)::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp");
    UnixNameFn unixName =
        (UnixNameFn)(void*)::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (spawn == nullptr || unixName == nullptr)
        return false;
    for (const std::wstring& path : paths)
    {
        char* name = unixName(path.c_str());
        if (name == nullptr)
            return false;
        // push_back copies the text into a string of its own, so the block from the process heap
        // can be freed straight after.
        arguments.push_back(name);
        ::HeapFree(::GetProcessHeap(), 0, name);
    }
    // The pointers are taken only once arguments is complete: a later push_back could move the
    // strings and leave these dangling.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    return spawn(argv.data(), 1) == 0;
}

// A name that leads to another file.
bool IsLink(const std::wstring& path)
{
    // The path must be absolute: a relative one would differ from its resolved form and pass for a
    // link. One that cannot be opened, such as a dangling link, resolves to nothing and gives
    // false, which is why RemoveTree looks for those separately.
    const std::wstring resolved = FinalPath(path);
    return !resolved.empty() && _wcsicmp(resolved.c_str(), path.c_str()) != 0;
}

// Under Wine a link's own name can only be removed from the Unix side:
// deleting it through Windows deletes the file it links to.
void RemoveLink(const std::wstring& link)
{
    if (!IsWine() || !RunUnixProgram({"/bin/rm", "-f"}, {link}))
        ::DeleteFileW(link.c_str());
}

} // namespace

std::wstring ProfileFolder()
{
    wchar_t path[MAX_PATH];
    if (::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, path) < 0)
        return std::wstring();
    return path;
}

std::wstring FontsFolder()
{
    wchar_t path[MAX_PATH];
    if (::SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_CURRENT, path) < 0)
        return std::wstring();
    return path;
}

std::wstring GeminiFolder()
{
    return Join(ProfileFolder(), L".gemini");
}

std::wstring ModuleFolder()
{
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    ::PathRemoveFileSpecW(path);
    return path;
}

std::wstring TessmireExe()
{
    // Another copy, such as the one unpacked from the release zip, when named.
    wchar_t named[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"TESSMIRE_EXE", named, MAX_PATH);
    // The call returns 0 when the variable is not set, and the size needed when the value does not
    // fit, so a length of MAX_PATH or more means named holds no usable path.
    if (length > 0 && length < MAX_PATH)
        return named;
    std::wstring folder = ModuleFolder();
    size_t slash = folder.find_last_of(L"\\/");
    return Join(folder.substr(0, slash), L"tessmire.exe");
}

std::wstring Join(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty() || folder.back() == L'\\')
        return folder + name;
    return folder + L"\\" + name;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // WriteFile is skipped for empty content; written stays 0, which equals the size, so making an
    // empty file counts as a success.
    BOOL ok = bytes.empty() || ::WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == bytes.size();
}

bool ReadBytes(const std::wstring& path, std::string& bytes)
{
    // Sharing everything lets the file be read while another program has it open for writing or
    // deleting, provided that program shares reading.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bytes.clear();
    char chunk[65536];
    DWORD got = 0;
    while (::ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    ::CloseHandle(file);
    return true;
}

std::string ReadBytesOr(const std::wstring& path, const std::string& fallback)
{
    std::string bytes;
    return ReadBytes(path, bytes) ? bytes : fallback;
}

bool RemoveFile(const std::wstring& path)
{
    return ::DeleteFileW(path.c_str()) != FALSE;
}

bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> FolderEntries(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(Join(folder, L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
    {
        if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0)
            names.push_back(data.cFileName);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return names;
}

void RemoveTree(const std::wstring& path)
{
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // A link goes, not what it leads to.
    if (IsLink(path))
    {
        RemoveLink(path);
        return;
    }
    ::SetFileAttributesW(path.c_str(), attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    {
        ::DeleteFileW(path.c_str());
        return;
    }
    // FolderEntries has closed its search handle before the first deletion; RemoveDirectoryW below
    // needs the folder empty, and an open handle on it would hold up its removal.
    for (const std::wstring& name : FolderEntries(path))
    {
        const std::wstring entry = Join(path, name);
        // A dangling link has no attributes to find it by.
        if (::GetFileAttributesW(entry.c_str()) == INVALID_FILE_ATTRIBUTES)
            RemoveLink(entry);
        else
            RemoveTree(entry);
    }
    ::RemoveDirectoryW(path.c_str());
}

void MakeFolder(const std::wstring& path)
{
    ::SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
}

std::wstring UniqueTempFolder(const wchar_t* tag)
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    static unsigned counter = 0;
    // The process id keeps test programs running side by side apart, and the counter keeps calls
    // apart: tag a in process 812 gives tessmire-a-812-1, then tessmire-a-812-2. Windows reuses
    // process ids, so the name can be left over from an earlier run and is cleared first.
    std::wstring folder = Join(temp, std::wstring(L"tessmire-") + tag + L"-" +
                                         std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
    RemoveTree(folder);
    MakeFolder(folder);
    return folder;
}

bool IsWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::wstring SmallDisk()
{
    return Exists(L"S:\\") ? L"S:\\" : L"";
}

bool FillDisk(const std::wstring& filler)
{
    HANDLE file = ::CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::string block(4096, 'f');
    DWORD written = 0;
    // Whole blocks go first, then single bytes take what is too small for a block: with 5000 bytes
    // left, one block fits and up to 904 bytes follow. The filler stays on the disk, so the caller
    // has to delete it to get the room back.
    while (::WriteFile(file, block.data(), (DWORD)block.size(), &written, nullptr) && written == block.size()) {}
    for (char byte = 'f'; ::WriteFile(file, &byte, 1, &written, nullptr) && written == 1;) {}
    ::CloseHandle(file);
    return true;
}

bool MakeSymbolicLink(const std::wstring& link, const std::wstring& target)
{
    if (IsWine())
        return RunUnixProgram({"/bin/ln", "-s"}, {target, link}) && FinalPath(link) == FinalPath(target);
    // Without the flag Windows refuses a process that is not elevated, even in developer mode.
    return ::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
           FinalPath(link) == FinalPath(target);
}

bool CopyUnderExactName(const std::wstring& from, const std::wstring& folder, const std::wstring& name)
{
    // sh -c SCRIPT NAME FROM FOLDER: the name goes in as $0, the paths as $1 and $2.
    return IsWine() &&
           RunUnixProgram({"/bin/sh", "-c", "cp -- \"$1\" \"$2/$0\"", WideToUtf8Text(name)}, {from, folder});
}

std::wstring FinalPath(const std::wstring& path)
{
    // Reading attributes alone asks for so little access that another program's refusal to share
    // does not block it. FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened, which IsLink
    // needs for the folders RemoveTree meets.
    HANDLE file =
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::wstring();
    wchar_t buffer[1024] = L"";
    const DWORD length = ::GetFinalPathNameByHandleW(file, buffer, 1024, 0);
    ::CloseHandle(file);
    // At 1024 or more the result is the size needed, and the buffer was not filled.
    if (length == 0 || length >= 1024)
        return std::wstring();
    std::wstring resolved = buffer;
    return resolved.rfind(L"\\\\?\\", 0) == 0 ? resolved.substr(4) : resolved;
}

DWORD LinkCount(const std::wstring& path)
{
    HANDLE file =
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    // Zeroed first, so a failed query also gives 0.
    BY_HANDLE_FILE_INFORMATION info = {};
    ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    return info.nNumberOfLinks;
}

std::wstring Utf8ToWide(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    // The first call only measures. With the length passed in, no terminator is counted and null
    // characters inside the text are kept.
    int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
    std::wstring wide((size_t)size, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &wide[0], size);
    return wide;
}

std::string WideToUtf8Text(const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
    std::string utf8((size_t)size, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), &utf8[0], size, nullptr, nullptr);
    return utf8;
}

SetAsideFile::SetAsideFile(const std::wstring& path) : path_(path), aside_(path + L".set-aside-by-test")
{
    if (Exists(aside_))
        ::MoveFileExW(aside_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
    // Looked at after the restore above, so a file recovered from a broken-off run is set aside
    // again like any other.
    hadFile_ = Exists(path_);
    if (hadFile_)
        moved_ = ::MoveFileExW(path_.c_str(), aside_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

SetAsideFile::~SetAsideFile()
{
    // What the test left is moved off the path before it is deleted: the
    // program under test may still have it open (a font it mapped, say), and
    // Windows keeps the name of a file deleted while open until it is closed.
    const std::wstring left = path_ + L".left-by-test";
    if (::MoveFileExW(path_.c_str(), left.c_str(), MOVEFILE_REPLACE_EXISTING))
        ::DeleteFileW(left.c_str());
    else
        ::DeleteFileW(path_.c_str());
    if (moved_)
        ::MoveFileExW(aside_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace testing_support
