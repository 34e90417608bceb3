// The program's copy over real files in the test prefix, with system calls made
// to fail as Windows can make them fail where Wine never does: a call goes to a
// replacement here (PatchedImport), which fails only for the files of the
// case's own folder and hands everything else to the real function.
#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_copy.h"
#include "support/failing_replace.h"
#include "support/file_hold.h"
#include "support/files.h"
#include "support/import_patch.h"

using namespace testing_support;

namespace
{

class FileCopyTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        folder = UniqueTempFolder(L"copy");
        sources = UniqueTempFolder(L"sources");
        source = Join(sources, L"backup.md");
        destination = Join(folder, L"gemini.md");
        link = Join(folder, L"second name.md");
        ASSERT_TRUE(WriteBytes(source, newBytes));
        ASSERT_TRUE(WriteBytes(destination, oldBytes));
    }
    void TearDown() override
    {
        RemoveTree(folder);
        RemoveTree(sources);
    }

    // The case's folder afresh, with gemini.md holding its old bytes, and with
    // a second name (a hard link), which has it rewritten in place, when asked.
    void StartCase(bool secondName)
    {
        RemoveTree(folder);
        MakeFolder(folder);
        ASSERT_TRUE(WriteBytes(destination, oldBytes));
        if (secondName)
        {
            ASSERT_TRUE(::CreateHardLinkW(link.c_str(), destination.c_str(), nullptr));
        }
    }

    // Copies source over destination, timing it in milliseconds.
    bool Copy(const std::wstring& to, ULONGLONG& elapsed, DWORD& error)
    {
        const ULONGLONG start = ::GetTickCount64();
        const bool copied = CopyFileReplacing(source.c_str(), to.c_str(), keptAt);
        error = ::GetLastError();
        elapsed = ::GetTickCount64() - start;
        return copied;
    }

    // The destination has the new bytes and the copy said so, or the old bytes
    // are whole, under its name or in the file the copy named; nothing else of
    // the copy's own is left beside it.
    void ExpectNothingLost(bool copied)
    {
        const std::string now = ReadBytesOr(destination);
        std::vector<std::wstring> expected = {L"gemini.md"};
        if (copied)
            EXPECT_EQ(now, newBytes);
        else if (keptAt[0] == L'\0')
            EXPECT_EQ(now, oldBytes);
        else
        {
            EXPECT_EQ(ReadBytesOr(keptAt), oldBytes) << "the old bytes are not where the copy says";
            const std::wstring kept = keptAt;
            EXPECT_EQ(kept.substr(0, folder.size() + 1), folder + L"\\");
            expected.push_back(kept.substr(folder.size() + 1));
        }
        std::vector<std::wstring> entries = FolderEntries(folder);
        std::sort(entries.begin(), entries.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries, expected) << "no other file left beside gemini.md";
        EXPECT_EQ(ReadBytesOr(source), newBytes);
    }

    std::wstring folder, sources, source, destination, link;
    wchar_t keptAt[MAX_PATH] = L"";
    const std::string oldBytes = "# gemini.md as it was\r\n";
    const std::string newBytes = "# gemini.md from the backup\r\n";
};

// Whatever way the replace fails, and the steps after it too, the destination
// ends with its old bytes and the copy reports failure, or with the new ones
// and it reports success; or, where the old bytes cannot even be put back
// under its name, they are whole in a file the copy names. No other file is
// left beside it.
TEST_F(FileCopyTest, AFailedReplaceNeverLosesTheDestination)
{
    enum Outcome
    {
        Copied, // the new bytes can still be put in place
        Either  // old bytes with failure, or new ones with success
    };
    struct Case
    {
        ReplaceFault fault;
        Outcome outcome;
    };
    const Case cases[] = {
        {{ERROR_UNABLE_TO_REMOVE_REPLACED, false, false}, Either},
        {{ERROR_UNABLE_TO_MOVE_REPLACEMENT, false, false}, Either},
        {{ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, false}, Either},
        {{ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false, false}, Copied},
        {{ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true, false}, Either},
        // The old file is under the backup name, and every step after it is
        // held: the move in, the move back, the copy back into a new file and
        // the deletion of that file. The backup is then all there is of them.
        {{ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true, true}, Either},
        // A network share that grants change but not WRITE_DAC: a move replaces instead, at once.
        {{ERROR_ACCESS_DENIED, false, false}, Copied},
        {{ERROR_ACCESS_DENIED, true, false}, Either},
        // Network and virtual drives without a replace of their own: the move as well.
        {{ERROR_NOT_SUPPORTED, false, false}, Copied},
        {{ERROR_INVALID_FUNCTION, false, false}, Copied},
        {{ERROR_INVALID_PARAMETER, false, false}, Copied},
        {{ERROR_NOT_SUPPORTED, true, false}, Either},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("ReplaceFileW fails with " + std::to_string(c.fault.error) +
                     (c.fault.movesFail ? ", MoveFileExW fails too" : ", MoveFileExW works") +
                     (c.fault.replacedNameHeld ? ", gemini.md held after it" : ""));
        ASSERT_NO_FATAL_FAILURE(StartCase(false));
        ULONGLONG elapsed = 0;
        DWORD error = 0;
        bool copied = false;
        {
            FailingReplace failing(folder, c.fault);
            ASSERT_TRUE(failing.Active());
            copied = Copy(destination, elapsed, error);
        }
        if (c.outcome == Copied)
        {
            EXPECT_TRUE(copied);
        }
        ExpectNothingLost(copied);
        if (c.fault.replacedNameHeld)
        {
            EXPECT_NE(keptAt[0], L'\0') << "the old bytes could not go back: the copy says where they are";
        }
        if (!c.fault.movesFail)
        {
            EXPECT_LT(elapsed, 1000u) << "nothing to wait for";
        }
        if (!copied)
        {
            EXPECT_NE(error, 0u) << "the caller learns why";
            EXPECT_LT(elapsed, 3000u) << "the error box comes within 3 s, put-back and clean-up included";
        }
    }
}

// What a hold that starts part-way through a copy does, for the files of the
// case's folder: the first write into g_writeFailsInto takes half its bytes
// and fails (a disk filling up), and from then on that file cannot be opened
// for g_holdMs (another program took it); the copy's temporary files cannot be
// deleted for g_holdMs from the first try (a virus scanner reading them).
std::wstring g_caseFolder;
std::wstring g_writeFailsInto;
DWORD g_holdMs = 0;
HANDLE g_written = INVALID_HANDLE_VALUE;
HANDLE g_failedWrite = INVALID_HANDLE_VALUE; // the handle the write failed on, for a case that follows it
ULONGLONG g_heldFrom = 0, g_tempHeldFrom = 0;
PatchedImport *g_create = nullptr, *g_write = nullptr, *g_delete = nullptr;

bool Within(ULONGLONG from)
{
    return from != 0 && ::GetTickCount64() < from + g_holdMs;
}

HANDLE WINAPI CreateFileHeldLater(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile)
{
    const bool watched = _wcsicmp(path, g_writeFailsInto.c_str()) == 0;
    if (watched && Within(g_heldFrom) && (access & ~(DWORD)FILE_READ_ATTRIBUTES) != 0)
    {
        ::SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file =
        g_create->Original<decltype(&::CreateFileW)>()(path, access, share, security, disposition, flags, templateFile);
    if (watched && (access & GENERIC_WRITE) && g_heldFrom == 0)
        g_written = file;
    return file;
}

BOOL WINAPI WriteFileFailingOnce(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    const auto real = g_write->Original<decltype(&::WriteFile)>();
    if (file != g_written || g_written == INVALID_HANDLE_VALUE)
        return real(file, data, size, written, overlapped);
    g_written = INVALID_HANDLE_VALUE;
    g_failedWrite = file;
    g_heldFrom = ::GetTickCount64();
    real(file, data, size / 2, written, overlapped);
    ::SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI DeleteTemporaryHeld(LPCWSTR path)
{
    const wchar_t* name = wcsrchr(path, L'\\');
    if (name != nullptr && _wcsnicmp(path, g_caseFolder.c_str(), g_caseFolder.size()) == 0 &&
        _wcsnicmp(name + 1, L"tsm", 3) == 0)
    {
        if (g_tempHeldFrom == 0)
            g_tempHeldFrom = ::GetTickCount64();
        if (Within(g_tempHeldFrom))
        {
            ::SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
    }
    return g_delete->Original<decltype(&::DeleteFileW)>()(path);
}

// Holds that come after the copy has spent much of its time waiting for the
// source are waited out all the same: putting the old bytes back and removing
// the copy's own files may wait past the copy's own deadline, and all is over
// within 3 s, for the error box to come by then. A gemini.md with a second
// name is rewritten in place, so a failed write must be undone in it; a copy
// that never touched the destination leaves no file of its own behind.
TEST_F(FileCopyTest, LateHoldsAreWaitedOutWhenPuttingBackAndCleaningUp)
{
    struct Case
    {
        const char* what;
        bool hardLinked; // rewritten in place
        DWORD sourceHeldMs;
        DWORD laterHoldMs;
    };
    const Case cases[] = {
        {"in place: the write fails part-way, then gemini.md is held while its old bytes go back", true, 1200, 400},
        {"the source held past the deadline, then the temporary file held while it is removed", false, 4000, 250},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(StartCase(c.hardLinked));
        g_caseFolder = folder;
        g_writeFailsInto = c.hardLinked ? destination : std::wstring();
        g_holdMs = c.laterHoldMs;
        g_written = INVALID_HANDLE_VALUE;
        g_heldFrom = g_tempHeldFrom = 0;
        FileHold hold;
        ASSERT_TRUE(hold.Start(source, c.sourceHeldMs));
        ULONGLONG elapsed = 0;
        DWORD error = 0;
        bool copied = true;
        {
            PatchedImport create("kernel32.dll", "CreateFileW", (const void*)&CreateFileHeldLater);
            PatchedImport write("kernel32.dll", "WriteFile", (const void*)&WriteFileFailingOnce);
            PatchedImport remove("kernel32.dll", "DeleteFileW", (const void*)&DeleteTemporaryHeld);
            ASSERT_TRUE(create.Active() && write.Active() && remove.Active());
            g_create = &create;
            g_write = &write;
            g_delete = &remove;
            copied = Copy(destination, elapsed, error);
        }
        hold.End();
        EXPECT_FALSE(copied);
        EXPECT_NE(error, 0u);
        EXPECT_LT(elapsed, 3000u) << "the error box comes within 3 s, put-back and clean-up included";
        if (c.hardLinked)
        {
            EXPECT_NE(g_heldFrom, 0u) << "the write into gemini.md did not fail: the case tests nothing";
            EXPECT_EQ(ReadBytesOr(link), oldBytes);
            RemoveFile(link);
        }
        else
        {
            EXPECT_NE(g_tempHeldFrom, 0u) << "the temporary file was never removed: the case tests nothing";
        }
        EXPECT_EQ(keptAt[0], L'\0') << "the old bytes went back; no other file holds them";
        ExpectNothingLost(copied);
    }
}

// Another program (hold_file.exe) holding a file from a point inside the copy,
// where the copy waits for it to take the file, until a moment set in
// advance, when a thread of its own ends it.
class HoldUntil
{
  public:
    ~HoldUntil() { Join(); }
    void Start(const std::wstring& path, ULONGLONG until)
    {
        started = hold_.Start(path, 60000);
        if (started)
            ender_ = std::thread([this, until] {
                const ULONGLONG now = ::GetTickCount64();
                if (until > now)
                    ::Sleep((DWORD)(until - now));
                hold_.End();
            });
    }
    // Returns once the hold has ended.
    void Join()
    {
        if (ender_.joinable())
            ender_.join();
    }
    bool started = false; // the program took the file

  private:
    FileHold hold_;
    std::thread ender_;
};

// When the holds start, for the case's folder. In place: the destination, once
// the write into it has failed part-way (WriteFileFailingOnce, with no hold of
// its own) and been closed. After a replace that moved the old file to its
// backup name and could not move the new one in (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2,
// which Wine's replace never gives): the new file, which is why it could not
// be moved, and the old one under the backup name, as a virus scanner looks
// at both.
std::wstring g_holdsFolder;
ULONGLONG g_newFileLetGoAt = 0, g_oldBytesLetGoAt = 0;
HoldUntil *g_newFileHold = nullptr, *g_oldBytesHold = nullptr;
PatchedImport *g_holdClose = nullptr, *g_holdReplace = nullptr;

BOOL WINAPI CloseHandleThenHold(HANDLE handle)
{
    const BOOL closed = g_holdClose->Original<decltype(&::CloseHandle)>()(handle);
    if (handle == g_failedWrite && g_failedWrite != INVALID_HANDLE_VALUE)
    {
        g_failedWrite = INVALID_HANDLE_VALUE; // the value may name another handle from now on
        g_oldBytesHold->Start(g_holdsFolder + L"\\gemini.md", g_oldBytesLetGoAt);
    }
    return closed;
}

BOOL WINAPI ReplaceFileHeld(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                            LPVOID reserved)
{
    if (_wcsnicmp(replaced, g_holdsFolder.c_str(), g_holdsFolder.size()) != 0 || backup == nullptr)
        return g_holdReplace->Original<decltype(&::ReplaceFileW)>()(replaced, replacement, backup, flags, exclude,
                                                                    reserved);
    ::MoveFileExW(replaced, backup, MOVEFILE_REPLACE_EXISTING);
    g_newFileHold->Start(replacement, g_newFileLetGoAt);
    g_oldBytesHold->Start(backup, g_oldBytesLetGoAt);
    ::SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
    return FALSE;
}

// Putting the old bytes back waits out another program's brief hold, as every
// other step does, even after the copy's own deadline: they land in the
// destination itself, not in a file of their own the error box would name,
// and the copy still ends within 3 s. Late in the copy (the source was held,
// or the new file could not be moved in until the deadline), another program
// holds the old bytes (in place: the destination; after a failed replace: the
// old file under its backup name) until 2.4 s into the copy.
TEST_F(FileCopyTest, PuttingTheOldBytesBackWaitsOutABriefHold)
{
    enum Way
    {
        InPlace,
        AfterAFailedReplace
    };
    struct Case
    {
        const char* what;
        Way way;
    };
    const Case cases[] = {
        {"in place: the source held 1.7 s, the write fails part-way, then gemini.md is held", InPlace},
        {"the replace moves gemini.md aside and fails, the new file held past the deadline, the old one held too",
         AfterAFailedReplace},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(StartCase(c.way == InPlace));
        FileHold sourceHold;
        if (c.way == InPlace)
        {
            ASSERT_TRUE(sourceHold.Start(source, 1700));
        }
        HoldUntil newFileHold, oldBytesHold;
        g_holdsFolder = folder;
        g_newFileHold = &newFileHold;
        g_oldBytesHold = &oldBytesHold;
        g_writeFailsInto = c.way == InPlace ? destination : std::wstring();
        g_holdMs = 0;
        g_written = g_failedWrite = INVALID_HANDLE_VALUE;
        g_heldFrom = 0;
        ULONGLONG elapsed = 0;
        DWORD error = 0;
        bool copied = true;
        {
            std::unique_ptr<PatchedImport> create, write, close, replace;
            if (c.way == InPlace)
            {
                create.reset(new PatchedImport("kernel32.dll", "CreateFileW", (const void*)&CreateFileHeldLater));
                write.reset(new PatchedImport("kernel32.dll", "WriteFile", (const void*)&WriteFileFailingOnce));
                close.reset(new PatchedImport("kernel32.dll", "CloseHandle", (const void*)&CloseHandleThenHold));
                ASSERT_TRUE(create->Active() && write->Active() && close->Active());
                g_create = create.get();
                g_write = write.get();
                g_holdClose = close.get();
            }
            else
            {
                replace.reset(new PatchedImport("kernel32.dll", "ReplaceFileW", (const void*)&ReplaceFileHeld));
                ASSERT_TRUE(replace->Active());
                g_holdReplace = replace.get();
            }
            const ULONGLONG start = ::GetTickCount64();
            g_newFileLetGoAt = start + 2300;
            g_oldBytesLetGoAt = start + 2400;
            copied = Copy(destination, elapsed, error);
            // The holds end on threads of their own, which call the patched functions.
            newFileHold.Join();
            oldBytesHold.Join();
        }
        EXPECT_FALSE(copied);
        EXPECT_NE(error, 0u);
        EXPECT_TRUE(oldBytesHold.started) << "the old bytes were never held: the case tests nothing";
        EXPECT_LT(elapsed, 3000u) << "the error box comes within 3 s, put-back and clean-up included";
        EXPECT_EQ(keptAt[0], L'\0') << "the old bytes went back; no other file holds them";
        if (c.way == InPlace)
        {
            EXPECT_EQ(ReadBytesOr(link), oldBytes);
            RemoveFile(link);
        }
        ExpectNothingLost(copied);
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
    const std::wstring smallDisk = SmallDisk();
    const bool haveSmallDisk = !smallDisk.empty();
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
        GTEST_SKIP() << kNoSmallDisk;
}

// The destination refuses every change with access denied: for a while, as
// Windows refuses to replace or rename a file another program has open (which
// then refuses to be opened for deleting with a sharing violation), or for
// good, as a file of another account that this user may read but not change.
std::wstring g_deniedPath;
ULONGLONG g_deniedUntil = 0; // ULLONG_MAX: for good
int g_deniedTries = 0;       // replaces, moves and opens refused
PatchedImport *g_deniedCreate = nullptr, *g_deniedMove = nullptr, *g_deniedReplace = nullptr;

bool Denied(const wchar_t* path)
{
    return path != nullptr && _wcsicmp(path, g_deniedPath.c_str()) == 0 && ::GetTickCount64() < g_deniedUntil;
}

HANDLE WINAPI CreateFileDenied(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile)
{
    const DWORD changes = DELETE | GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC;
    if (Denied(path) && (access & changes) != 0)
    {
        g_deniedTries++;
        ::SetLastError(g_deniedUntil == ULLONG_MAX ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    return g_deniedCreate->Original<decltype(&::CreateFileW)>()(path, access, share, security, disposition, flags,
                                                                templateFile);
}

BOOL WINAPI MoveFileDenied(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    if (Denied(to) || Denied(from))
    {
        g_deniedTries++;
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return g_deniedMove->Original<decltype(&::MoveFileExW)>()(from, to, flags);
}

BOOL WINAPI ReplaceFileDenied(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                              LPVOID reserved)
{
    if (Denied(replaced))
    {
        g_deniedTries++;
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return g_deniedReplace->Original<decltype(&::ReplaceFileW)>()(replaced, replacement, backup, flags, exclude,
                                                                  reserved);
}

// Access denied on a file another program holds is waited out like any hold;
// access denied for good is not: the copy fails at once, rather than keep the
// window waiting for nothing.
TEST_F(FileCopyTest, AccessDeniedIsWaitedOutOnlyWhileAnotherProgramHoldsTheFile)
{
    struct Case
    {
        const char* what;
        DWORD deniedMs; // INFINITE: for good
    };
    const Case cases[] = {
        {"held by another program for 1 s", 1000},
        {"another account's file", INFINITE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteBytes(destination, oldBytes));
        g_deniedPath = destination;
        g_deniedTries = 0;
        ULONGLONG elapsed = 0;
        DWORD error = 0;
        bool copied = false;
        {
            PatchedImport create("kernel32.dll", "CreateFileW", (const void*)&CreateFileDenied);
            PatchedImport move("kernel32.dll", "MoveFileExW", (const void*)&MoveFileDenied);
            PatchedImport replace("kernel32.dll", "ReplaceFileW", (const void*)&ReplaceFileDenied);
            ASSERT_TRUE(create.Active() && move.Active() && replace.Active());
            g_deniedCreate = &create;
            g_deniedMove = &move;
            g_deniedReplace = &replace;
            g_deniedUntil = c.deniedMs == INFINITE ? ULLONG_MAX : ::GetTickCount64() + c.deniedMs;
            copied = Copy(destination, elapsed, error);
        }
        EXPECT_GT(g_deniedTries, 0) << "the copy never met the denial: the case tests nothing";
        if (c.deniedMs == INFINITE)
        {
            EXPECT_FALSE(copied);
            EXPECT_EQ(error, (DWORD)ERROR_ACCESS_DENIED);
            EXPECT_LT(elapsed, 1000u) << "a denial for good was waited out as a hold";
        }
        else
        {
            EXPECT_TRUE(copied) << "error " << error;
            EXPECT_GE(elapsed, 900u) << "the hold was not waited out";
        }
        ExpectNothingLost(copied);
    }
}

} // namespace
