/*
 * Has Wine start the Unix cp command, so the target's name never passes through the
 * case-insensitive Windows lookup. Both paths are translated to Unix form, the new name is joined
 * to the folder, and the exit status decides the result.
 */
#include "support/unix_names.h"

#include <windows.h>

#include <vector>

#include "support/files.h"

namespace testing_support
{

bool CopyUnderExactName(const std::wstring& from, const std::wstring& folder, const std::wstring& name)
{
    // Wine's own ways into the Unix side; a real Windows has neither.
    typedef LONG(CDECL * SpawnFn)(char* const argv[], int wait);
    typedef char*(CDECL * UnixNameFn)(const wchar_t* dosName);
    SpawnFn spawn = (SpawnFn)(void*)::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp");
    UnixNameFn unixName =
        (UnixNameFn)(void*)::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (spawn == nullptr || unixName == nullptr)
        return false;
    std::vector<std::string> arguments = {"/bin/cp"};
    for (const std::wstring& path : {from, folder})
    {
        char* unix = unixName(path.c_str());
        if (unix == nullptr)
            return false;
        arguments.push_back(unix);
        ::HeapFree(::GetProcessHeap(), 0, unix);
    }
    // The last argument is the folder, so /tmp/x and Ab.txt give /tmp/x/Ab.txt, its case
    // untouched.
    arguments.back() += "/" + WideToUtf8Text(name);
    std::vector<char*> argv;
    // Pointers are taken only once the strings are final, since changing them could move their
    // text.
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    return spawn(argv.data(), 1) == 0;
}

} // namespace testing_support
