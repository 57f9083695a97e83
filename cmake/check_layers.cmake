# Holds every include in src/ to the layer order: a folder includes only
# itself and the folders below it, Win32 headers appear only in the Windows
# program's folders, and the program's resources only in src/windows.
#
#   cmake -DROOT=<src folder> [-DEXPECT=<file>] -P check_layers.cmake
#
# Without EXPECT any wrong include fails the run. With EXPECT the run passes
# only when the wrong includes found are exactly the lines of that file (the
# check's own test, on a tree made to hold them).

# Lowest first.
set(layers base platform model source compiler export synth playback bass view shell windows)

# Folders (or files, by their path in ROOT) where Win32 headers belong: the
# windows themselves, the audio DLLs, and the platform's Windows side with
# the tests that reach it.
set(win32_places "^windows/" "^bass/" "^platform/[a-z_]*windows[a-z_]*\\.(h|cc)$" "^platform/[a-z_]*_test\\.cc$")
set(win32_headers windows.h windowsx.h winuser.h wingdi.h winbase.h winnls.h mmsystem.h mmreg.h commctrl.h
    commdlg.h shellapi.h shlobj.h shlwapi.h objbase.h ole2.h dwmapi.h uxtheme.h knownfolders.h io.h direct.h)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT not set")
endif()

get_filename_component(ROOT "${ROOT}" ABSOLUTE)
file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cc)
list(SORT files)
set(found)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[a-z_]+" folder "${file}")
  list(FIND layers "${folder}" rank)
  if(rank LESS 0)
    continue()
  endif()
  # Unit tests are built into test programs that link every layer.
  set(is_test FALSE)
  if(file MATCHES "_test\\.cc$" OR file MATCHES "^bass/bass_checks")
    set(is_test TRUE)
  endif()
  set(win32_allowed FALSE)
  foreach(place IN LISTS win32_places)
    if(file MATCHES "${place}")
      set(win32_allowed TRUE)
    endif()
  endforeach()
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
    if(line MATCHES "include[ \t]*<")
      string(TOLOWER "${header}" lower)
      list(FIND win32_headers "${lower}" win32)
      if(win32 GREATER_EQUAL 0 AND NOT win32_allowed)
        list(APPEND found "${file} -> <${header}> (Win32 outside the Windows side)")
      endif()
      continue()
    endif()
    if(header MATCHES "(^|/)resources/" AND NOT folder STREQUAL "windows")
      list(APPEND found "${file} -> ${header} (the Windows program's resources)")
      continue()
    endif()
    string(REGEX MATCH "^[a-z_]+/" target "${header}")
    string(REPLACE "/" "" target "${target}")
    list(FIND layers "${target}" target_rank)
    if(target_rank GREATER rank AND NOT is_test)
      list(APPEND found "${file} -> ${header} (${target} is above ${folder})")
    endif()
  endforeach()
endforeach()

if(DEFINED EXPECT)
  file(STRINGS ${EXPECT} expected)
  list(SORT expected)
  list(SORT found)
  if(NOT found STREQUAL expected)
    string(REPLACE ";" "\n  " found_text "${found}")
    string(REPLACE ";" "\n  " expected_text "${expected}")
    message(FATAL_ERROR "wrong includes found:\n  ${found_text}\nexpected:\n  ${expected_text}")
  endif()
  list(LENGTH found count)
  message(STATUS "all ${count} planted wrong includes found")
  return()
endif()

if(found)
  string(REPLACE ";" "\n  " found_text "${found}")
  message(FATAL_ERROR "includes against the layer order (lowest first: ${layers}):\n  ${found_text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files follow the layer order")
