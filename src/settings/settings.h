#pragma once
#include <windows.h>

// Path of config.ini beside the executable, and the two settings kept there.
extern wchar_t g_configPath[MAX_PATH];
extern bool g_autoBackup;
extern int g_backupInterval;

void TraceConfigPath();
void ResolveConfigPath();
void LoadSettings();
// Writes both settings to config.ini; false when either could not be written.
bool SaveSettings();
