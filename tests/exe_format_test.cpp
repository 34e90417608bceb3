// The built tessmire.exe as a file: a 64-bit GUI program that runs on a bare
// Windows (no MinGW runtime DLLs beside it), with its manifest and version
// embedded. tests/package_test.sh runs these on the packaged copy too.
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace testing_support;

namespace
{

// A parsed view of the headers, read from the file's bytes rather than through
// the loader, so a malformed file shows up as a failure and not as a crash.
class PeFile
{
  public:
    explicit PeFile(const std::wstring& path) { ok_ = ReadBytes(path, bytes_) && Parse(); }
    bool Ok() const { return ok_; }
    const IMAGE_FILE_HEADER& File() const { return nt_->FileHeader; }
    const IMAGE_OPTIONAL_HEADER64& Optional() const { return nt_->OptionalHeader; }

    // Names of the DLLs in the import table (loaded with the program), lower-cased.
    std::set<std::string> ImportedDlls() const
    {
        return DllNames(IMAGE_DIRECTORY_ENTRY_IMPORT, &IMAGE_IMPORT_DESCRIPTOR::Name);
    }

    // Names of the DLLs in the delay-import table (loaded on first use), lower-cased.
    // GNU ld leaves this table's directory entry empty; MSVC fills it.
    std::set<std::string> DelayImportedDlls() const
    {
        return DllNames(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, &IMAGE_DELAYLOAD_DESCRIPTOR::DllNameRVA);
    }

  private:
    // The DLL names of a table of descriptors that ends with a zero name.
    template <class Descriptor> std::set<std::string> DllNames(int directory, DWORD Descriptor::*name) const
    {
        std::set<std::string> names;
        const IMAGE_DATA_DIRECTORY& table = Optional().DataDirectory[directory];
        for (size_t at = Offset(table.VirtualAddress); table.Size && at + sizeof(Descriptor) <= bytes_.size();
             at += sizeof(Descriptor))
        {
            Descriptor entry;
            memcpy(&entry, &bytes_[at], sizeof(entry));
            if (entry.*name == 0)
                break;
            names.insert(NameAt(entry.*name));
        }
        return names;
    }

    bool Parse()
    {
        if (bytes_.size() < sizeof(IMAGE_DOS_HEADER))
            return false;
        IMAGE_DOS_HEADER dos;
        memcpy(&dos, bytes_.data(), sizeof(dos));
        if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0 ||
            (size_t)dos.e_lfanew + sizeof(IMAGE_NT_HEADERS64) > bytes_.size())
            return false;
        nt_ = reinterpret_cast<const IMAGE_NT_HEADERS64*>(&bytes_[(size_t)dos.e_lfanew]);
        if (nt_->Signature != IMAGE_NT_SIGNATURE)
            return false;
        const size_t sections =
            (size_t)dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt_->FileHeader.SizeOfOptionalHeader;
        if (sections + nt_->FileHeader.NumberOfSections * sizeof(IMAGE_SECTION_HEADER) > bytes_.size())
            return false;
        sections_ = reinterpret_cast<const IMAGE_SECTION_HEADER*>(&bytes_[sections]);
        return true;
    }

    // File offset of a relative virtual address; past the end when no section holds it.
    size_t Offset(DWORD rva) const
    {
        for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; i++)
        {
            const IMAGE_SECTION_HEADER& s = sections_[i];
            const DWORD size = std::max(s.Misc.VirtualSize, s.SizeOfRawData);
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + size)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return bytes_.size();
    }

    std::string NameAt(DWORD rva) const
    {
        std::string name;
        for (size_t at = Offset(rva); at < bytes_.size() && bytes_[at] != '\0'; at++)
            name += (char)tolower((unsigned char)bytes_[at]);
        return name;
    }

    std::string bytes_;
    bool ok_ = false;
    const IMAGE_NT_HEADERS64* nt_ = nullptr;
    const IMAGE_SECTION_HEADER* sections_ = nullptr;
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return (char)tolower(c); });
    return text;
}

} // namespace

TEST(ExeFormatTest, IsA64BitWindowsGuiProgram)
{
    PeFile exe(TessmireExe());
    ASSERT_TRUE(exe.Ok()) << WideToUtf8Text(TessmireExe());
    EXPECT_EQ(exe.File().Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(exe.Optional().Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC); // PE32+
    EXPECT_EQ(exe.Optional().Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_FALSE(exe.File().Characteristics & IMAGE_FILE_DLL);
}

// Copied alone onto any Windows 10 or later, the program must start: every DLL
// it imports comes with Windows, none with the compiler.
TEST(ExeFormatTest, ImportsOnlyDllsWindowsShips)
{
    const std::set<std::string> windowsDlls = {
        "advapi32.dll", "comctl32.dll", "comdlg32.dll",  "d3d11.dll",   "d3dcompiler_47.dll", "dwmapi.dll",
        "dwrite.dll",   "dxgi.dll",     "gdi32.dll",     "imm32.dll",   "kernel32.dll",       "msvcrt.dll",
        "ole32.dll",    "oleaut32.dll", "shell32.dll",   "shlwapi.dll", "user32.dll",         "uxtheme.dll",
        "version.dll",  "winmm.dll",    "xinput1_4.dll",
    };
    PeFile exe(TessmireExe());
    ASSERT_TRUE(exe.Ok());
    const std::set<std::string> imported = exe.ImportedDlls();
    EXPECT_TRUE(imported.count("kernel32.dll")) << "the import table was not read";
    for (const std::string& dll : imported)
        EXPECT_TRUE(windowsDlls.count(dll)) << dll << " does not come with Windows";
    for (const std::string& dll : exe.DelayImportedDlls())
        EXPECT_TRUE(windowsDlls.count(dll)) << dll << " does not come with Windows";
    // Most runs never open a file dialog: its library waits for the first one.
    EXPECT_FALSE(imported.count("comdlg32.dll")) << "comdlg32.dll must be loaded on first use";
    for (const char* runtime : {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"})
        EXPECT_FALSE(imported.count(runtime)) << runtime;
}

// Windows takes these from System32 whatever lies beside the program: its
// KnownDLLs, as Windows 10 and 11 list them, and ntdll. Any other library it
// looks for in the program's own folder first (often Downloads), where anyone
// may have dropped a file of that name; the program delay-loads those and
// loads them from System32 only.
TEST(ExeFormatTest, ImportTableNamesOnlyKnownDlls)
{
    const std::set<std::string> knownDlls = {
        "advapi32.dll", "clbcatq.dll",  "combase.dll", "comdlg32.dll", "coml2.dll",  "difxapi.dll", "gdi32.dll",
        "gdiplus.dll",  "imagehlp.dll", "imm32.dll",   "kernel32.dll", "msctf.dll",  "msvcrt.dll",  "normaliz.dll",
        "nsi.dll",      "ntdll.dll",    "ole32.dll",   "oleaut32.dll", "psapi.dll",  "rpcrt4.dll",  "sechost.dll",
        "setupapi.dll", "shcore.dll",   "shell32.dll", "shlwapi.dll",  "user32.dll", "wldap32.dll", "ws2_32.dll",
    };
    PeFile exe(TessmireExe());
    ASSERT_TRUE(exe.Ok());
    const std::set<std::string> imported = exe.ImportedDlls();
    EXPECT_TRUE(imported.count("kernel32.dll")) << "the import table was not read";
    for (const std::string& dll : imported)
        EXPECT_TRUE(knownDlls.count(dll)) << dll << " is in the import table but is no KnownDLL: a file of that name "
                                          << "beside the program would be loaded instead; delay-load it "
                                          << "(cmake/delay_load.cmake) and load it from System32";
}

TEST(ExeFormatTest, ManifestAsksForNoElevationAndPerMonitorDpiAwareness)
{
    HMODULE image =
        ::LoadLibraryExW(TessmireExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr) << ::GetLastError();
    // Id 1 is the one Windows reads for a process's own executable.
    HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(found, nullptr) << "no RT_MANIFEST resource 1";
    HGLOBAL loaded = ::LoadResource(image, found);
    const char* data = static_cast<const char*>(::LockResource(loaded));
    ASSERT_NE(data, nullptr);
    const std::string manifest = Lower(std::string(data, ::SizeofResource(image, found)));
    ::FreeLibrary(image);

    const size_t level = manifest.find("<requestedexecutionlevel");
    ASSERT_NE(level, std::string::npos) << manifest;
    const std::string tag = manifest.substr(level, manifest.find('>', level) - level);
    EXPECT_TRUE(tag.find("level=\"asinvoker\"") != std::string::npos ||
                tag.find("level='asinvoker'") != std::string::npos)
        << tag;
    // The program scales itself, so Windows must never stretch it: per-monitor
    // v2 where Windows knows it, per-monitor on Windows 10 1607, and the older
    // element for earlier systems, each in the namespace Windows reads it in.
    auto element = [&](const char* name) {
        const size_t open = manifest.find(std::string("<") + name + " ");
        const size_t close = manifest.find(std::string("</") + name + ">");
        return open == std::string::npos || close == std::string::npos ? std::string()
                                                                       : manifest.substr(open, close - open);
    };
    const std::string awareness = element("dpiawareness");
    EXPECT_NE(awareness.find("xmlns=\"http://schemas.microsoft.com/smi/2016/windowssettings\""), std::string::npos)
        << awareness;
    std::vector<std::string> values; // the forms Windows tries in order, each trimmed
    const std::string list = awareness.substr(awareness.find('>') + 1) + ",";
    for (size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
    {
        const std::string value = list.substr(start, comma - start);
        const size_t first = value.find_first_not_of(" \t\r\n"), last = value.find_last_not_of(" \t\r\n");
        values.push_back(first == std::string::npos ? std::string() : value.substr(first, last - first + 1));
    }
    EXPECT_EQ(values, (std::vector<std::string>{"permonitorv2", "permonitor"})) << awareness;
    const std::string aware = element("dpiaware");
    EXPECT_NE(aware.find("xmlns=\"http://schemas.microsoft.com/smi/2005/windowssettings\""), std::string::npos)
        << aware;
    EXPECT_EQ(aware.substr(aware.find('>') + 1), "true/pm");
    EXPECT_NE(manifest.find("<windowssettings>"), std::string::npos);
}

// Explorer shows the first icon in an executable's resources: it is the
// program's own, in every size Windows asks for at 100% to 200% and for
// Explorer's views, each with an alpha channel.
TEST(ExeFormatTest, TheFirstIconIsTheProgramsInEverySize)
{
    HMODULE image =
        ::LoadLibraryExW(TessmireExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr) << ::GetLastError();
    LPWSTR first = nullptr;
    ::EnumResourceNamesW(
        image, RT_GROUP_ICON,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
            *reinterpret_cast<LPWSTR*>(param) = name;
            return FALSE;
        },
        (LONG_PTR)&first);
    ASSERT_TRUE(first != nullptr && IS_INTRESOURCE(first)) << "no numbered icon group";
    EXPECT_EQ((ULONG_PTR)first, 1u) << "the first icon group is not the program's icon";

    HRSRC group = ::FindResourceW(image, first, RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    const BYTE* directory = static_cast<const BYTE*>(::LockResource(::LoadResource(image, group)));
    ASSERT_NE(directory, nullptr);
    std::set<int> sizes;
    const WORD count = *reinterpret_cast<const WORD*>(directory + 4);
    for (WORD i = 0; i < count; i++)
    {
        // GRPICONDIRENTRY: width, height, colours, reserved, planes, bits, bytes, id (14 bytes).
        const BYTE* entry = directory + 6 + 14 * i;
        const int size = entry[0] == 0 ? 256 : entry[0];
        const WORD bits = *reinterpret_cast<const WORD*>(entry + 6);
        const WORD id = *reinterpret_cast<const WORD*>(entry + 12);
        EXPECT_EQ(bits, 32) << size << " pixels: not 32 bits with alpha";
        HRSRC icon = ::FindResourceW(image, MAKEINTRESOURCEW(id), RT_ICON);
        ASSERT_NE(icon, nullptr) << size;
        HICON made =
            ::CreateIconFromResourceEx(static_cast<BYTE*>(::LockResource(::LoadResource(image, icon))),
                                       ::SizeofResource(image, icon), TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(made, nullptr) << size << " pixels: not an icon Windows can read";
        ICONINFO info = {};
        ASSERT_TRUE(::GetIconInfo(made, &info));
        BITMAP bitmap = {};
        ::GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        ::DeleteObject(info.hbmColor);
        ::DeleteObject(info.hbmMask);
        ::DestroyIcon(made);
        sizes.insert(size);
    }
    ::FreeLibrary(image);
    EXPECT_EQ(sizes, (std::set<int>{16, 20, 24, 32, 40, 48, 64, 256}));
}

// What Explorer shows under Properties > Details, with the version that
// CMakeLists.txt gives the project (TESSMIRE_EXPECTED_VERSION, "major.minor.patch").
TEST(ExeFormatTest, VersionResourceCarriesTheProjectVersion)
{
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(sscanf(TESSMIRE_EXPECTED_VERSION, "%u.%u.%u", &major, &minor, &patch), 3) << TESSMIRE_EXPECTED_VERSION;

    const std::wstring exe = TessmireExe();
    DWORD unused = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &unused);
    ASSERT_GT(size, 0u) << "no version resource in " << WideToUtf8Text(exe) << ", error " << ::GetLastError();
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", (void**)&fixed, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, (DWORD)MAKELONG(minor, major));
    EXPECT_EQ(fixed->dwFileVersionLS, (DWORD)MAKELONG(0, patch));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_APP);

    // The strings, in the language and code page the resource lists.
    WORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", (void**)&translation, &length));
    ASSERT_GE(length, 2 * sizeof(WORD));
    auto text = [&](const wchar_t* name) {
        wchar_t path[128];
        swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1], name);
        wchar_t* value = nullptr;
        UINT chars = 0;
        if (!::VerQueryValueW(info.data(), path, (void**)&value, &chars) || value == nullptr)
            return std::string("<missing>");
        return WideToUtf8Text(value);
    };
    EXPECT_EQ(text(L"FileVersion"), TESSMIRE_EXPECTED_VERSION);
    EXPECT_EQ(text(L"ProductVersion"), TESSMIRE_EXPECTED_VERSION);
    EXPECT_EQ(text(L"ProductName"), "Tessmire");
    EXPECT_EQ(text(L"OriginalFilename"), "tessmire.exe");
    EXPECT_EQ(text(L"LegalCopyright"), "Copyright (c) 2026 Tessmire developers");
    EXPECT_NE(text(L"FileDescription").find("Tessmire"), std::string::npos) << text(L"FileDescription");
}
