#pragma once
// Makes one system call fail on purpose, as Windows can make it fail where Wine
// never does, while everything else runs for real.
#include <windows.h>

namespace testing_support
{

// While it lives, the calls this executable's own code (the program's code
// linked into the test, and the test itself) makes to one function of a system
// library go to replacement instead: the entry in the executable's import table
// is swapped. The system libraries' own calls are untouched. Not thread-safe
// against calls under way on other threads while it is made or undone.
class PatchedImport
{
  public:
    PatchedImport(const char* dll, const char* function, const void* replacement);
    // The same for a function the executable delay-loads, given its slot: the
    // pointer the delay-load helper fills at the first call. With MinGW-w64 that
    // is the symbol __imp_<function> of the delay-import library.
    PatchedImport(void** slot, const void* replacement);
    ~PatchedImport();
    PatchedImport(const PatchedImport&) = delete;
    PatchedImport& operator=(const PatchedImport&) = delete;

    bool Active() const { return slot_ != nullptr; } // false when this executable does not import it
    // The real function, for a replacement that fails only some calls.
    template <typename F> F Original() const { return reinterpret_cast<F>(original_); }

  private:
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

} // namespace testing_support
