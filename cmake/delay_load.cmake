# Windows looks for a program's libraries in the program's own folder first,
# except for the few it always takes from System32 (its KnownDLLs). Every other
# library is delay-loaded: the import table then names none that a file dropped
# beside tessmire.exe could stand in for, and the first call into one comes
# after the program has limited the search to System32. comdlg32.dll is a
# KnownDLL; it is delayed because most runs never open a dialog.
#
# tessmire_delayed_library(<target> <dll> <MSVC import library>) makes an
# interface target that links <dll> delay-loaded. GNU ld has no /DELAYLOAD: with
# MinGW-w64, dlltool makes a delay-import library from cmake/delayed/<name>.def,
# which lists the functions taken from the DLL.
function(tessmire_delayed_library target dll msvc_import_library)
  add_library(${target} INTERFACE)
  if(MSVC)
    target_link_libraries(${target} INTERFACE ${msvc_import_library} delayimp)
    target_link_options(${target} INTERFACE /DELAYLOAD:${dll})
  else()
    if(NOT CMAKE_DLLTOOL)
      find_program(CMAKE_DLLTOOL NAMES dlltool REQUIRED)
    endif()
    get_filename_component(base ${dll} NAME_WE)
    set(def ${CMAKE_SOURCE_DIR}/cmake/delayed/${base}.def)
    set(lib ${CMAKE_BINARY_DIR}/delayed/lib${base}_delayed.a)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/delayed)
    add_custom_command(OUTPUT ${lib}
      COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --output-delaylib ${lib}
      DEPENDS ${def}
      COMMENT "Delay-import library for ${dll}")
    add_custom_target(${target}_import DEPENDS ${lib})
    add_dependencies(${target} ${target}_import)
    target_link_libraries(${target} INTERFACE ${lib})
  endif()
endfunction()

tessmire_delayed_library(d3d11_delayed d3d11.dll d3d11)
tessmire_delayed_library(d3dcompiler_delayed d3dcompiler_47.dll d3dcompiler)
tessmire_delayed_library(dwmapi_delayed dwmapi.dll dwmapi)
tessmire_delayed_library(comdlg32_delayed comdlg32.dll comdlg32)
# What a screen reader is told needs COM and Active Accessibility only once a
# screen reader asks: most runs never load them.
tessmire_delayed_library(oleacc_delayed oleacc.dll oleacc)
tessmire_delayed_library(ole32_delayed ole32.dll ole32)
tessmire_delayed_library(oleaut32_delayed oleaut32.dll oleaut32)
# UI Automation too: loaded when a UI Automation client first asks for the window.
tessmire_delayed_library(uiautomationcore_delayed uiautomationcore.dll uiautomationcore)
# DirectWrite: asked which font Windows draws a character from, once the
# window's font lacks one; most runs never need it.
tessmire_delayed_library(dwrite_delayed dwrite.dll dwrite)
