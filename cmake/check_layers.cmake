cmake_minimum_required(VERSION 3.25)

# Checks the include rules of the source tree. Run as:
#   cmake -DROOT=<folder holding the layer folders> -P check_layers.cmake
# Fails when a POSIX or Win32 header is included outside host/platform/ (and render_gl/platform/,
# where the offscreen OpenGL context meets the window system), or when a layer
# includes a layer above it (host includes no editor layer at all).

if(NOT ROOT)
  message(FATAL_ERROR "check_layers: pass -DROOT=<source folder>")
endif()

file(REAL_PATH "${ROOT}" ROOT BASE_DIRECTORY "$ENV{PWD}")

# Which folders each layer may include from (besides itself).
set(allowed_core "")
set(allowed_host "core")
set(allowed_model "core")
set(allowed_editing "core;model")
set(allowed_formats "core;model")
set(allowed_anim "core;model")
set(allowed_render "core;model;editing")
set(allowed_render_gl "core;model;editing;formats;render")
set(allowed_workspace "core;model;editing;formats;anim;render")
set(allowed_ai "core;model;editing;formats;anim;render;workspace")
set(allowed_ui "core;model;editing;formats;anim;render;render_gl;workspace;ai")
set(allowed_app "core;host;model;editing;formats;anim;render;render_gl;workspace;ai;ui")
set(layers core host model editing formats anim render render_gl workspace ai ui app)

# Operating-system headers: POSIX and Win32.
set(os_header_regex "^(unistd|fcntl|signal|pthread|dirent|dlfcn|poll|termios|spawn|pwd|grp|syslog|netdb|sched|semaphore|libgen|glob|fnmatch|ifaddrs|windows|winsock2?|ws2tcpip|shlobj|shellapi|io|direct|process|tlhelp32|psapi|winbase|winuser|objbase|combaseapi|knownfolders)\\.h$|^(sys|netinet|arpa|linux)/")

file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.hpp ${ROOT}/*.cpp ${ROOT}/*.cc)
set(problems "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" layer "${source}")
  file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
    string(TOLOWER "${header}" lower)
    if(lower MATCHES "${os_header_regex}" AND NOT source MATCHES "^(host|render_gl)/platform/")
      list(APPEND problems "${source}: operating-system header <${header}> outside host/platform/")
    endif()
    string(REGEX MATCH "^[^/]+" target_layer "${header}")
    if(header MATCHES "/" AND target_layer IN_LIST layers AND NOT target_layer STREQUAL layer)
      if(NOT target_layer IN_LIST allowed_${layer})
        list(APPEND problems "${source}: ${layer} must not include ${header}")
      endif()
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Include rules broken:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "Include rules hold in ${count} files")
