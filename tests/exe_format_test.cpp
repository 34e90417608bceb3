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
        "advapi32.dll", "comctl32.dll", "comdlg32.dll", "d3d11.dll",   "d3dcompiler_47.dll",
        "dwmapi.dll",   "dxgi.dll",     "gdi32.dll",    "imm32.dll",   "kernel32.dll",
        "msvcrt.dll",   "ole32.dll",    "oleaut32.dll", "shell32.dll", "shlwapi.dll",
        "user32.dll",   "uxtheme.dll",  "version.dll",  "winmm.dll",   "xinput1_4.dll",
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

TEST(ExeFormatTest, ManifestAsksForNoElevationAndNoDpiAwareness)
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
    // Left unaware, Windows scales the window as a whole on high-DPI screens.
    EXPECT_EQ(manifest.find("dpiaware"), std::string::npos) << manifest;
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
