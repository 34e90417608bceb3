#pragma once
// Resources in tessmire.rc that the program loads.

// The program's icon. Explorer shows an executable's first icon, the one with
// the lowest number.
#define IDI_TESSMIRE 1
