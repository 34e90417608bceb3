#pragma once
#include <windows.h>

// Copies source over destination (created when missing) so that the bytes land
// in the file the destination really is, and a failure leaves it exactly as it
// was. False when the copy did not happen; a read-only destination is refused.
bool CopyFileReplacing(const wchar_t* source, const wchar_t* destination);
