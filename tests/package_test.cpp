// The packaged tessmire.exe that tests/package_test.sh unpacked from the
// release zip and names in TESSMIRE_EXE, started the way a user starts it:
// from its own folder.
#include "support/debuggee.h"
#include "support/dialogs.h"
#include "support/files.h"
#include "support/input.h"

#include <gtest/gtest.h>

#include <set>

using namespace testing_support;

TEST(PackageTest, StartsFromItsFolderAndEndsWithCodeZero)
{
    ASSERT_GT(::GetEnvironmentVariableW(L"TESSMIRE_EXE", nullptr, 0), 0u)
        << "TESSMIRE_EXE names no unpacked tessmire.exe: run this through tests/package_test.sh";
    const std::wstring exe = TessmireExe();
    const std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));

    Debuggee app(exe, folder);
    ASSERT_TRUE(app.Started()) << WideToUtf8Text(exe) << ": CreateProcessW error " << app.StartError();
    HWND window = FindProcessWindow(app.Pid(), L"ImGui Example", 20000);
    ASSERT_NE(window, nullptr) << "no window; exit code " << app.ExitCode() << " " << app.Crash();
    EXPECT_EQ(WindowTextOf(window), L"Tessmire");
    WaitForFrames(window, 5); // drawing, not just started

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(app.WaitForExit(10000)) << "still running after WM_CLOSE";
    EXPECT_EQ(app.ExitCode(), 0u) << app.Crash();

    // Removing the program is deleting its folder: nothing but the zip's files
    // and the settings files it writes where it is started from are there.
    const std::set<std::wstring> allowed = {L"tessmire.exe", L"README.md", L"LICENSE", L"THIRD-PARTY-NOTICES.txt",
                                            L"config.ini",   L"imgui.ini"};
    for (const std::wstring& name : FolderEntries(folder))
        EXPECT_TRUE(allowed.count(name)) << WideToUtf8Text(name) << " appeared beside the program";
}
