#pragma once
// Real files in the test prefix's profile folder and beside the test programs.
#include <windows.h>

#include <string>
#include <vector>

namespace testing_support
{

std::wstring ProfileFolder(); // SHGetFolderPathW(CSIDL_PROFILE)
std::wstring FontsFolder();   // SHGetFolderPathW(CSIDL_FONTS)
std::wstring GeminiFolder();  // ProfileFolder() + L"\\.gemini"
std::wstring ModuleFolder();  // folder of the running test program
// The tessmire.exe under test: the one TESSMIRE_EXE names, else the built one
// (..\tessmire.exe from the test program).
std::wstring TessmireExe();
std::wstring Join(const std::wstring& folder, const std::wstring& name);

bool WriteBytes(const std::wstring& path, const std::string& bytes);
bool ReadBytes(const std::wstring& path, std::string& bytes);
std::string ReadBytesOr(const std::wstring& path, const std::string& fallback = "<missing>");
bool Exists(const std::wstring& path);
// Names in the folder, "." and ".." left out, in the order the system lists them.
std::vector<std::wstring> FolderEntries(const std::wstring& folder);
bool RemoveFile(const std::wstring& path);
void RemoveTree(const std::wstring& path);         // file or folder, recursively; clears read-only marks first
void MakeFolder(const std::wstring& path);         // with missing parents
std::wstring UniqueTempFolder(const wchar_t* tag); // a fresh, empty folder under the system temp folder
bool IsWine();                                     // running under Wine rather than Windows
// The small disk scripts/test.sh mounts as S: when run as root, for writes
// that find no room; empty where there is none (skip with kNoSmallDisk).
std::wstring SmallDisk();
constexpr const char* kNoSmallDisk = "no small disk mounted as S: (scripts/test.sh mounts one when run as root)";
// Fills the disk the file is made on, leaving no room for another byte.
bool FillDisk(const std::wstring& filler);

// A symbolic link at link to the file target. Under Wine, whose links are the
// Unix ones, it is made with ln -s; on Windows with CreateSymbolicLinkW.
bool MakeSymbolicLink(const std::wstring& link, const std::wstring& target);
// Copies the file at from into folder under exactly name, even where a name
// differing only in case is there (as in a case-sensitive folder on Windows):
// Wine's file names through Windows are always case-insensitive, so it is done
// from the Unix side. False outside Wine.
bool CopyUnderExactName(const std::wstring& from, const std::wstring& folder, const std::wstring& name);
// The path of the file itself, links followed ("\\?\" left off); empty if it cannot be opened.
std::wstring FinalPath(const std::wstring& path);
DWORD LinkCount(const std::wstring& path); // names of the file (hard links); 0 if it cannot be opened
std::wstring Utf8ToWide(const std::string& utf8);

// Moves a file out of the way while it lives, and then puts it back, removing
// whatever the test left at its path. A file set aside by a run that died is
// put back first.
class SetAsideFile
{
  public:
    explicit SetAsideFile(const std::wstring& path);
    ~SetAsideFile();
    SetAsideFile(const SetAsideFile&) = delete;
    SetAsideFile& operator=(const SetAsideFile&) = delete;

    bool Ready() const { return !hadFile_ || moved_; } // the path is free
    const std::wstring& Path() const { return path_; }
    // Where the file is meanwhile; empty if there was none.
    std::wstring Aside() const { return moved_ ? aside_ : std::wstring(); }

  private:
    std::wstring path_;
    std::wstring aside_;
    bool hadFile_ = false;
    bool moved_ = false;
};
std::string WideToUtf8Text(const std::wstring& wide);

} // namespace testing_support
