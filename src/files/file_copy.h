#pragma once
// The one piece of the program that writes a user's file, and it never loses a
// byte: the destination ends with all of the new bytes, or with all of its old
// ones, or, when even putting them back fails, the old bytes stay whole in a
// file whose name the caller is given. The new bytes reach the disk before
// they replace anything, and they land in the file the destination really is:
// through a link into the linked file, into every name of a hard-linked file.
// Brief holds by other programs (virus scanners, the search indexer, sync
// clients) are waited out. Nothing of the copy's own is left behind.
#include <windows.h>

// Copies source over destination (created when missing). False when the copy
// did not happen, with the last error saying why; a read-only destination is
// refused. keptAt is empty unless a failure left the destination's old bytes
// only in another file: then it is that file's full path.
bool CopyFileReplacing(const wchar_t* source, const wchar_t* destination, wchar_t (&keptAt)[MAX_PATH]);
