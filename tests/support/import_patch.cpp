/*
 * Redirects calls to a system function by overwriting the pointer the executable calls it through,
 * and puts the old pointer back on destruction. FindSlot walks the import tables in memory for
 * that pointer's address, unless the caller passes the slot itself. Two patches of one slot have
 * to be undone in reverse order, since each restores what it found there.
 */
#include "support/import_patch.h"

namespace testing_support
{

namespace
{

// Import tables can lie in read-only pages, so the page is made writable for the one store and its
// old protection put back.
void Write(void** slot, void* value)
{
    DWORD protection = 0;
    ::VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &protection);
    *slot = value;
    ::VirtualProtect(slot, sizeof(void*), protection, &protection);
}

// The executable's import-address-table entry for dll!function, found by name.
void** FindSlot(const char* dll, const char* function)
{
    BYTE* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    const IMAGE_NT_HEADERS* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return nullptr;
    for (const IMAGE_IMPORT_DESCRIPTOR* import =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; import++)
    {
        // Library names are compared without regard to case, function names exactly. An import
        // without OriginalFirstThunk is passed over: the loader has overwritten its only list of
        // names with addresses.
        if (_stricmp(reinterpret_cast<const char*>(base + import->Name), dll) != 0 || import->OriginalFirstThunk == 0)
            continue;
        const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        // The two arrays run in parallel: the entry at one index names the function whose address
        // is in the slot at the same index.
        for (; names->u1.AddressOfData != 0; names++, slots++)
        {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const IMAGE_IMPORT_BY_NAME* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

} // namespace

PatchedImport::PatchedImport(const char* dll, const char* function, const void* replacement)
{
    slot_ = FindSlot(dll, function);
    if (slot_ == nullptr)
        return;
    original_ = *slot_;
    Write(slot_, const_cast<void*>(replacement));
}

PatchedImport::PatchedImport(void** slot, const void* replacement) : slot_(slot)
{
    original_ = *slot_;
    Write(slot_, const_cast<void*>(replacement));
}

PatchedImport::~PatchedImport()
{
    if (slot_ != nullptr)
        Write(slot_, original_);
}

} // namespace testing_support
