// The settings file through the real profile functions, in the test program's
// own folder (its config.ini sits beside it as the program's does).
#include <algorithm>
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "settings/settings.h"
#include "support/files.h"

using namespace testing_support;

namespace
{

// Copies the text's memory as it lies, so each UTF-16 code unit becomes two bytes, low byte first
// on Windows: L"A" gives 41 00. No byte order mark is added; a caller building a whole file puts
// ff fe in front.
std::string Utf16Bytes(const std::wstring& text)
{
    // The length must be passed in bytes: plain ASCII letters have a zero high byte, and a string
    // built from the pointer alone would end at the first one.
    return std::string((const char*)text.data(), text.size() * sizeof(wchar_t));
}

class SettingsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResolveConfigPath();
        // Tests further down point g_configPath at other places, so the resolved path is kept here
        // for StoredValue and TearDown. The next SetUp resolves g_configPath afresh, which undoes
        // such a change.
        configPath = g_configPath;
        RemoveTree(configPath);
    }
    void TearDown() override { RemoveTree(configPath); }

    std::wstring StoredValue(const wchar_t* key)
    {
        wchar_t value[64] = L"";
        ::GetPrivateProfileStringW(L"Settings", key, L"<none>", value, 64, configPath.c_str());
        return value;
    }

    std::wstring configPath;
};

TEST_F(SettingsTest, LivesBesideTheExecutable)
{
    EXPECT_EQ(configPath, Join(ModuleFolder(), L"config.ini"));
}

TEST_F(SettingsTest, MissingFileGivesDefaults)
{
    // Both globals start away from the expected false and 60, so the test passes only if
    // LoadSettings assigns them even when there is no file.
    g_autoBackup = true;
    g_backupInterval = 7;
    LoadSettings();
    EXPECT_FALSE(g_autoBackup);
    EXPECT_EQ(g_backupInterval, 60);
    EXPECT_FALSE(Exists(configPath)) << "loading must not create the file";
}

TEST_F(SettingsTest, LoadsWhatTheFileHolds)
{
    struct Case
    {
        const char* file;
        bool autoBackup;
        int interval;
    };
    // Each row is a whole file and what must come out of it. A key that is absent or has no value
    // falls back to its default, off or 60, while a stored 0 or -5 is taken as it is, with no
    // clamping to a range.
    const Case cases[] = {
        {"[Settings]\r\nAutoBackup=1\r\nBackupInterval=15\r\n", true, 15},
        {"[Settings]\r\nAutoBackup=5\r\n", true, 60}, // any nonzero value is on
        {"[Settings]\r\nAutoBackup=0\r\nBackupInterval=0\r\n", false, 0},
        {"[Settings]\r\nBackupInterval=-5\r\n", false, -5},
        {"[settings]\r\nautobackup=1\r\nbackupinterval=9\r\n", true, 9}, // INI names ignore case
        {"[Other]\r\nAutoBackup=1\r\nBackupInterval=7\r\n", false, 60},  // other sections are not ours
        {"[Settings]\r\nAutoBackup=\r\nBackupInterval=\r\n", false, 60},
        {"", false, 60},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(WriteBytes(configPath, c.file));
        // Starts from the opposite flag and from an interval no row expects, so a value left over
        // from the row before, or one LoadSettings never touched, fails the check.
        g_autoBackup = !c.autoBackup;
        g_backupInterval = 12345;
        LoadSettings();
        EXPECT_EQ(g_autoBackup, c.autoBackup) << c.file;
        EXPECT_EQ(g_backupInterval, c.interval) << c.file;
    }
}

TEST_F(SettingsTest, SavesBothValuesAsDecimalText)
{
    struct Case
    {
        bool autoBackup;
        int interval;
        const wchar_t* autoText;
        const wchar_t* intervalText;
    };
    // The last two rows are the ends of the int range; the longest text, "-2147483648", has 11
    // characters and fits easily in StoredValue's buffer of 64.
    const Case cases[] = {
        {true, 60, L"1", L"60"},
        {false, 0, L"0", L"0"},
        {false, -5, L"0", L"-5"},
        {true, INT_MAX, L"1", L"2147483647"},
        {true, INT_MIN, L"1", L"-2147483648"},
    };
    for (const Case& c : cases)
    {
        g_autoBackup = c.autoBackup;
        g_backupInterval = c.interval;
        SaveSettings();
        EXPECT_EQ(StoredValue(L"AutoBackup"), c.autoText);
        EXPECT_EQ(StoredValue(L"BackupInterval"), c.intervalText);

        // Second half of the round trip: the globals are spoiled first, with 1 being an interval
        // no row uses, so the values compared below can only have come from the file.
        g_autoBackup = !c.autoBackup;
        g_backupInterval = 1;
        LoadSettings();
        EXPECT_EQ(g_autoBackup, c.autoBackup);
        EXPECT_EQ(g_backupInterval, c.interval);
    }
}

TEST_F(SettingsTest, AStoredFiveLoadsOnAndSavesAsOne)
{
    // The flag is held as a bool, so the 5 is lost on loading: 5 becomes true, and true is written
    // back as 1. The interval is an int and keeps its 30.
    ASSERT_TRUE(WriteBytes(configPath, "[Settings]\r\nAutoBackup=5\r\nBackupInterval=30\r\n"));
    LoadSettings();
    ASSERT_TRUE(g_autoBackup);
    SaveSettings();
    EXPECT_EQ(StoredValue(L"AutoBackup"), L"1");
    EXPECT_EQ(StoredValue(L"BackupInterval"), L"30");
}

TEST_F(SettingsTest, SavingKeepsEverythingElseInTheFile)
{
    ASSERT_TRUE(WriteBytes(configPath, "; written by hand\r\n"
                                       "[Window]\r\nWidth=900\r\n"
                                       "[Settings]\r\nTheme=dark\r\nAutoBackup=0\r\nBackupInterval=60\r\n"
                                       "[Sync]\r\nTarget=D:\\backups\r\n"));
    g_autoBackup = true;
    g_backupInterval = 45;
    SaveSettings();

    std::string text = ReadBytesOr(configPath);
    EXPECT_NE(text.find("; written by hand"), std::string::npos) << text;
    EXPECT_NE(text.find("Width=900"), std::string::npos) << text;
    EXPECT_NE(text.find("Theme=dark"), std::string::npos) << text;
    EXPECT_NE(text.find("Target=D:\\backups"), std::string::npos) << text;
    EXPECT_NE(text.find("AutoBackup=1"), std::string::npos) << text;
    EXPECT_NE(text.find("BackupInterval=45"), std::string::npos) << text;
    EXPECT_EQ(text.find("AutoBackup=0"), std::string::npos) << "the old value must be replaced, not duplicated";
}

TEST_F(SettingsTest, AnUnwritableLocationFailsSilently)
{
    // Nothing can be written where the folder is missing, or where config.ini is a folder.
    const std::wstring folder = UniqueTempFolder(L"settings");
    const std::wstring missing = Join(Join(folder, L"no such folder"), L"config.ini");
    const std::wstring blocked = Join(folder, L"config.ini");
    MakeFolder(blocked);
    for (const std::wstring& path : {missing, blocked})
    {
        wcscpy_s(g_configPath, path.c_str());
        g_autoBackup = true;
        g_backupInterval = 5;
        SaveSettings(); // returns without a message or a crash
        // No ordinary file may have appeared: the missing path still has no attributes, and the
        // blocked one is still a folder.
        DWORD attributes = ::GetFileAttributesW(path.c_str());
        EXPECT_TRUE(attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY));
        EXPECT_EQ(g_backupInterval, 5);
    }
    RemoveTree(folder);
}

// SaveSettings tells whether both values reached config.ini; a read-only one
// is not written, as Windows refuses to write it.
TEST_F(SettingsTest, SaveSettingsTellsWhetherItSaved)
{
    const std::wstring folder = UniqueTempFolder(L"settings");
    const std::wstring missing = Join(Join(folder, L"no such folder"), L"config.ini");
    const std::wstring blocked = Join(folder, L"config.ini");
    const std::wstring readOnly = Join(folder, L"read-only.ini");
    const std::string readOnlyBytes = "[Settings]\r\nAutoBackup=0\r\n";
    MakeFolder(blocked);
    ASSERT_TRUE(WriteBytes(readOnly, readOnlyBytes));
    ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    // These differ from what read-only.ini holds, so a write that got through would change its
    // bytes and show in the comparison after the loop.
    g_autoBackup = true;
    g_backupInterval = 5;
    // The empty path is spelled std::wstring() because every element of the braced list must have
    // the same type for the loop to deduce it.
    for (const std::wstring& path : {missing, blocked, readOnly, std::wstring()})
    {
        SCOPED_TRACE(WideToUtf8Text(path));
        wcscpy_s(g_configPath, path.c_str());
        EXPECT_FALSE(SaveSettings());
    }
    ::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadBytesOr(readOnly), readOnlyBytes);

    // The same values now go to a writable place and must succeed, which ties the failures above
    // to the paths and not to the values.
    wcscpy_s(g_configPath, configPath.c_str());
    EXPECT_TRUE(SaveSettings());
    EXPECT_EQ(StoredValue(L"AutoBackup"), L"1");
    EXPECT_EQ(StoredValue(L"BackupInterval"), L"5");
    RemoveTree(folder);
}

// Saving writes the very bytes the profile functions write into config.ini
// itself, whatever the file held: its encoding (a UTF-16 file stays UTF-16),
// its line ends, and every other section and key; and it leaves no other file
// beside it.
TEST_F(SettingsTest, SavesTheSameBytesTheProfileFunctionsWrite)
{
    const std::string utf16 =
        std::string("\xff\xfe", 2) + Utf16Bytes(L"[Other]\r\nName=日本語\r\n[Settings]\r\nAutoBackup=0\r\n");
    const std::string cases[] = {
        "<none>",
        "",
        "[Settings]\r\nAutoBackup=0\r\nBackupInterval=60\r\n",
        "; by "
        "hand\r\n[Window]\r\nWidth=900\r\n[settings]\r\ntheme=dark\r\nbackupinterval=5\r\n[Sync]\r\nTarget=D:\\b\r\n",
        "[Other]\nKey=value\n",
        "\xef\xbb\xbf[Other]\r\nName=\xe6\x97\xa5\r\n",
        utf16,
    };
    const std::wstring folder = UniqueTempFolder(L"settings");
    const std::wstring reference = Join(folder, L"reference.ini");
    g_autoBackup = true;
    g_backupInterval = -15;
    for (const std::string& start : cases)
    {
        SCOPED_TRACE(start);
        RemoveTree(configPath);
        RemoveTree(reference);
        if (start != "<none>")
        {
            ASSERT_TRUE(WriteBytes(configPath, start));
            ASSERT_TRUE(WriteBytes(reference, start));
        }
        wcscpy_s(g_configPath, configPath.c_str());
        EXPECT_TRUE(SaveSettings());
        ::WritePrivateProfileStringW(L"Settings", L"AutoBackup", L"1", reference.c_str());
        ::WritePrivateProfileStringW(L"Settings", L"BackupInterval", L"-15", reference.c_str());
        // The reference gets AutoBackup first and BackupInterval second. Where a file lacks both
        // keys, that order decides the order of the added lines, so SaveSettings has to write them
        // in the same order to match.
        EXPECT_EQ(ReadBytesOr(configPath), ReadBytesOr(reference));
        std::vector<std::wstring> beside = FolderEntries(ModuleFolder());
        // Looks at the first three letters only, ignoring case, so any name starting with tsm
        // counts as a leftover, whatever follows.
        EXPECT_EQ(std::count_if(beside.begin(), beside.end(),
                                [](const std::wstring& name) { return _wcsnicmp(name.c_str(), L"tsm", 3) == 0; }),
                  0)
            << "a file of the save's own is left beside config.ini";
    }
    RemoveTree(folder);
}

// On a full disk nothing can be saved: SaveSettings says so (the Settings tab
// then shows the error box), and config.ini is left exactly as it was, or not
// there at all; never empty, never half written. Wine's profile functions
// report such a write as done: what was written is read back before it
// replaces anything.
TEST_F(SettingsTest, AFullDiskLeavesConfigIniAsItWas)
{
    const std::wstring disk = SmallDisk();
    if (disk.empty())
        GTEST_SKIP() << kNoSmallDisk;
    const std::wstring folder = Join(disk, L"settings");
    const std::wstring config = Join(folder, L"config.ini");
    const std::wstring filler = Join(disk, L"filler");
    // "<missing>" is also the text ReadBytesOr must give for an absent file, so one comparison
    // serves both rows. The second file is 3060 bytes long, with its long key last, so a cut-off
    // copy would show.
    const std::string cases[] = {"<missing>", "[Settings]\r\nAutoBackup=0\r\nBackupInterval=60\r\n[Other]\r\nKey=" +
                                                  std::string(3000, 'k') + "\r\n"};
    for (const std::string& before : cases)
    {
        SCOPED_TRACE(before.substr(0, 40));
        RemoveTree(folder);
        MakeFolder(folder);
        if (before != "<missing>")
        {
            ASSERT_TRUE(WriteBytes(config, before));
        }
        // The disk is filled only after the folder and the starting file exist, as they need room
        // themselves. The filler is removed at the end of each round so that the next can set up
        // again.
        ASSERT_TRUE(FillDisk(filler));
        wcscpy_s(g_configPath, config.c_str());
        g_autoBackup = true;
        // Seven digits in place of 60 make the second row's file five bytes longer, so the save
        // can't be a mere overwrite of equal length.
        g_backupInterval = 1234567;
        EXPECT_FALSE(SaveSettings()) << "a save that wrote nothing reported as done";
        EXPECT_EQ(ReadBytesOr(config), before);
        const std::vector<std::wstring> expected =
            before == "<missing>" ? std::vector<std::wstring>{} : std::vector<std::wstring>{L"config.ini"};
        EXPECT_EQ(FolderEntries(folder), expected) << "a file of the save's own is left";
        RemoveFile(filler);
    }
    RemoveTree(folder);
}

} // namespace
