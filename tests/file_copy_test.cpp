// The program's copy over real files in the test prefix, with one system call
// made to fail as Windows can make it fail where Wine never does: the call goes
// to a replacement here (PatchedImport), which fails only for the files of the
// case's own folder and hands everything else to the real function.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/import_patch.h"
#include "ui/file_copy.h"

using namespace testing_support;

namespace
{

// What the replacements do, for the paths in g_folder only.
std::wstring g_folder;
DWORD g_replaceError = 0; // what ReplaceFileW fails with
bool g_moveFails = false; // whether MoveFileExW fails too, as while another program holds a file
PatchedImport* g_replace = nullptr;
PatchedImport* g_move = nullptr;

bool InFolder(const wchar_t* path)
{
    return path != nullptr && _wcsnicmp(path, g_folder.c_str(), g_folder.size()) == 0 && path[g_folder.size()] == L'\\';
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
    switch (g_replaceError)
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
    ::SetLastError(g_replaceError);
    return FALSE;
}

BOOL WINAPI FailingMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    if (g_moveFails && (InFolder(from) || InFolder(to)))
    {
        ::SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    return g_move->Original<decltype(&::MoveFileExW)>()(from, to, flags);
}

class FileCopyTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        folder = UniqueTempFolder(L"copy");
        sources = UniqueTempFolder(L"sources");
        source = Join(sources, L"backup.md");
        destination = Join(folder, L"gemini.md");
        ASSERT_TRUE(WriteBytes(source, newBytes));
        ASSERT_TRUE(WriteBytes(destination, oldBytes));
    }
    void TearDown() override
    {
        RemoveTree(folder);
        RemoveTree(sources);
    }

    // Copies source over destination, timing it in milliseconds.
    bool Copy(const std::wstring& to, ULONGLONG& elapsed, DWORD& error)
    {
        const ULONGLONG start = ::GetTickCount64();
        const bool copied = CopyFileReplacing(source.c_str(), to.c_str());
        error = ::GetLastError();
        elapsed = ::GetTickCount64() - start;
        return copied;
    }

    std::wstring folder, sources, source, destination;
    const std::string oldBytes = "# gemini.md as it was\r\n";
    const std::string newBytes = "# gemini.md from the backup\r\n";
};

// Whatever way the replace fails, and the moves after it too, the destination
// ends with its old bytes and the copy reports failure, or with the new ones
// and it reports success; no temporary file is left beside it.
TEST_F(FileCopyTest, AFailedReplaceNeverLosesTheDestination)
{
    enum Outcome
    {
        Copied, // the new bytes can still be put in place
        Either  // old bytes with failure, or new ones with success
    };
    struct Case
    {
        DWORD replaceError;
        bool moveFails;
        Outcome outcome;
    };
    const Case cases[] = {
        {ERROR_UNABLE_TO_REMOVE_REPLACED, false, Either},
        {ERROR_UNABLE_TO_MOVE_REPLACEMENT, false, Either},
        {ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, Either},
        {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false, Copied},
        {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true, Either},
        // A network share that grants change but not WRITE_DAC: a move replaces instead, at once.
        {ERROR_ACCESS_DENIED, false, Copied},
        {ERROR_ACCESS_DENIED, true, Either},
    };
    g_folder = folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE("ReplaceFileW fails with " + std::to_string(c.replaceError) +
                     (c.moveFails ? ", MoveFileExW fails too" : ", MoveFileExW works"));
        RemoveTree(folder);
        MakeFolder(folder);
        ASSERT_TRUE(WriteBytes(destination, oldBytes));
        g_replaceError = c.replaceError;
        g_moveFails = c.moveFails;
        ULONGLONG elapsed = 0;
        DWORD error = 0;
        bool copied = false;
        {
            PatchedImport replace("kernel32.dll", "ReplaceFileW", (const void*)&FailingReplaceFileW);
            PatchedImport move("kernel32.dll", "MoveFileExW", (const void*)&FailingMoveFileExW);
            ASSERT_TRUE(replace.Active() && move.Active());
            g_replace = &replace;
            g_move = &move;
            copied = Copy(destination, elapsed, error);
        }
        if (c.outcome == Copied)
        {
            EXPECT_TRUE(copied);
        }
        EXPECT_EQ(ReadBytesOr(destination), copied ? newBytes : oldBytes);
        EXPECT_EQ(FolderEntries(folder), std::vector<std::wstring>{L"gemini.md"}) << "no temporary file left";
        EXPECT_EQ(ReadBytesOr(source), newBytes);
        if (!c.moveFails)
        {
            EXPECT_LT(elapsed, 1000u) << "nothing to wait for";
        }
        if (!copied)
        {
            EXPECT_NE(error, 0u) << "the caller learns why";
        }
    }
}

// Where waiting cannot help, the copy fails at once, as it always did, and the
// last error says why: a read-only destination, a missing folder or source, a
// full disk.
TEST_F(FileCopyTest, FailsAtOnceWhereWaitingCannotHelp)
{
    enum What
    {
        ReadOnly,
        MissingFolder,
        MissingSource,
        FullDisk
    };
    struct Case
    {
        What what;
        std::wstring to;
        DWORD error;
    };
    std::vector<Case> cases = {
        {ReadOnly, destination, ERROR_ACCESS_DENIED},
        {MissingFolder, Join(Join(folder, L"missing"), L"gemini.md"), ERROR_PATH_NOT_FOUND},
        {MissingSource, destination, ERROR_FILE_NOT_FOUND},
    };
    const std::wstring smallDisk = L"S:\\";
    const bool haveSmallDisk = Exists(smallDisk);
    if (haveSmallDisk)
        cases.push_back({FullDisk, Join(smallDisk, L"gemini.md"), ERROR_DISK_FULL});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Four times the small disk, for the full one.
        ASSERT_TRUE(WriteBytes(source, c.what == FullDisk ? std::string(1 << 20, 'x') : newBytes));
        ASSERT_TRUE(c.what == MissingFolder || WriteBytes(c.to, oldBytes));
        if (c.what == ReadOnly)
        {
            ASSERT_TRUE(::SetFileAttributesW(c.to.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        if (c.what == MissingSource)
        {
            ASSERT_TRUE(RemoveFile(source));
        }

        ULONGLONG elapsed = 0;
        DWORD error = 0;
        EXPECT_FALSE(Copy(c.to, elapsed, error));
        EXPECT_LT(elapsed, 1000u) << "no waiting";
        EXPECT_EQ(error, c.error);
        ::SetFileAttributesW(c.to.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(ReadBytesOr(c.to), c.what == MissingFolder ? "<missing>" : oldBytes);
        EXPECT_EQ(FolderEntries(folder), std::vector<std::wstring>{L"gemini.md"}) << "no temporary file left";
        if (c.what == FullDisk)
        {
            EXPECT_EQ(FolderEntries(smallDisk), std::vector<std::wstring>{L"gemini.md"}) << "no temporary file left";
            RemoveFile(c.to);
        }
    }
    if (!haveSmallDisk)
        GTEST_SKIP() << "no small disk mounted as S: (scripts/test.sh mounts one when run as root)";
}

} // namespace
