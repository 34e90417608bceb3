#pragma once
#include <windows.h>

#include <string>

#include "access/access.h"
#include "secrets/secrets.h"

// Sets the library up for this window, once, after its context is made: the
// keyboard reaches every control.
void ConfigureWorkspace();

// Builds the whole window each frame; sets done when the user chooses Exit.
void DrawWorkspace(bool& done);

// The keys that move the focus between controls, tabs and the menu, handled
// at the start of each frame.
void HandleWindowKeys();
// The window procedure's part: every message, before the library takes it.
// Key messages tell which modifiers each key was pressed with.
void NoteKeyMessage(UINT msg, WPARAM wParam, LPARAM lParam);
// The modifiers (ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt) the key was
// pressed with, however quickly they were released after it; for Tab, Page
// Down, Page Up, Up and Down. Valid in the frame the press is seen.
int ModsOfPress(int key);
// The tab shown in the last frame, and the one a key or a screen reader asked
// for (kNoControl: none).
extern Control g_shownTab;
extern Control g_tabToSelect;
// Whether the File menu was open in the last frame.
extern bool g_fileMenuOpen;

// Tab bodies, each drawn only while its tab is selected.
void DrawFilesTab();
void DrawBackupTab();
void DrawSettingsTab();

// What the frame loop sleeps on besides messages, asked after each frame: a
// handle signalled when the Files tab's empty list may have something to show,
// or nullptr when there is nothing to wait for (the list is filled, or the tab
// was not shown in that frame). The loop calls FilesTabFolderChanged when it
// is signalled; the tab then reads its folder in the next frame.
HANDLE FilesTabWatch();
void FilesTabFolderChanged();

// The .gemini folder the Gemini CLI uses: in %GEMINI_CLI_HOME% when that is
// set, else in the user's profile; false when neither is known.
bool GetGeminiFolder(wchar_t (&path)[MAX_PATH]);

// Path of the user's .gemini\gemini.md under the name the file has on disk, in
// any case; false when the profile folder is unknown.
bool GetGeminiMdPath(wchar_t (&path)[MAX_PATH]);

// UTF-16 to UTF-8; empty for a null or empty input and for text the converter rejects.
std::string WideToUtf8(const wchar_t* wide);

// The Files tab's selection and shown text; they live for the whole run. The
// shown text is what every reader gets (the screen, screen readers, the
// clipboard): the file's first 16383 bytes with its secrets masked, unless the
// user asked to see them. Masked, it can be longer than the file's bytes: it
// holds the most masking can make of them.
const size_t kShownTextSize = kMaskedTextSize;
extern int g_selectedFile;
extern char g_fileContent[kShownTextSize];
// Counts the changes of the shown text: a file loaded, an edit.
extern unsigned g_fileContentVersion;
// Counts the whole new texts put into it: the files loaded (the same one
// again included), and each time their secrets are shown or hidden.
extern unsigned g_fileLoads;
// Whether the shown file has secrets, and the "Show secrets" box (drawn only
// then) is checked: while it has some and the box is not, the text is masked.
extern bool g_fileHasSecrets;
extern bool g_showSecrets;
// Chooses the file at the row and moves the focus to it, as a key that moves
// in a Windows list box does.
void MoveToFile(int row);

// The Files tab's list: how many files, and each one's name.
int FileCount();
const wchar_t* FileName(int index);
