# The Windows build's header-only dependencies: Debian's Linux packages of them, reached through a
# folder of links in the build tree, so the build never searches the Linux system's /usr/include.
# fmt and spdlog are used header-only. The compiled libraries (SDL2, SQLite, libjpeg-turbo, libpng,
# libwebp, Dear ImGui, GoogleTest) come from MORL_WIN64_DEPS, built by scripts/windows-deps; zlib
# from Debian's libz-mingw-w64-dev.
set(MORL_WIN64_DEPS "" CACHE PATH "The Windows builds of the dependencies (scripts/windows-deps)")
if(NOT MORL_WIN64_DEPS OR NOT EXISTS ${MORL_WIN64_DEPS}/lib/libimgui.a)
  message(FATAL_ERROR "Set MORL_WIN64_DEPS to the folder scripts/windows-deps prints (scripts/build-windows does)")
endif()

# What find_package and find_library cached under an earlier MORL_WIN64_DEPS (a build of the
# dependencies with another recipe or other versions) is forgotten, so the new one is used whole.
if(DEFINED CACHE{MORL_WIN64_DEPS_USED} AND NOT MORL_WIN64_DEPS_USED STREQUAL MORL_WIN64_DEPS)
  get_cmake_property(entries CACHE_VARIABLES)
  foreach(entry IN LISTS entries)
    get_property(value CACHE ${entry} PROPERTY VALUE)
    string(FIND "${value}" "${MORL_WIN64_DEPS_USED}/" at)
    if(at EQUAL 0)
      unset(${entry} CACHE)
    endif()
  endforeach()
endif()
set(MORL_WIN64_DEPS_USED ${MORL_WIN64_DEPS} CACHE INTERNAL "The MORL_WIN64_DEPS the cached results come from")

set(MORL_SYSTEM_INCLUDE ${PROJECT_BINARY_DIR}/system-include)
file(MAKE_DIRECTORY ${MORL_SYSTEM_INCLUDE})
foreach(header nlohmann glm asio asio.hpp stb fmt spdlog)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "/usr/include/${header} is missing (scripts/setup installs it)")
  endif()
  if(NOT EXISTS ${MORL_SYSTEM_INCLUDE}/${header})
    file(CREATE_LINK /usr/include/${header} ${MORL_SYSTEM_INCLUDE}/${header} SYMBOLIC)
  endif()
endforeach()
include_directories(SYSTEM ${MORL_SYSTEM_INCLUDE})

add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
add_library(spdlog::spdlog INTERFACE IMPORTED GLOBAL)
# Log files are opened by their UTF-16 names, so folders with any name work.
target_compile_definitions(spdlog::spdlog INTERFACE SPDLOG_FMT_EXTERNAL SPDLOG_WCHAR_FILENAMES)
target_link_libraries(spdlog::spdlog INTERFACE fmt::fmt)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)

add_library(morl::imgui STATIC IMPORTED GLOBAL)
set_target_properties(morl::imgui PROPERTIES
  IMPORTED_LOCATION ${MORL_WIN64_DEPS}/lib/libimgui.a
  INTERFACE_INCLUDE_DIRECTORIES ${MORL_WIN64_DEPS}/include/imgui)

# zlib linked statically: the sysroot also holds its import library, which find_library would
# prefer, and the program would then need zlib1.dll. FindPNG looks zlib up through these too.
set(ZLIB_INCLUDE_DIR /usr/${MORL_MINGW_TRIPLE}/include)
set(ZLIB_LIBRARY /usr/${MORL_MINGW_TRIPLE}/lib/libz.a)
if(NOT EXISTS ${ZLIB_LIBRARY})
  message(FATAL_ERROR "${ZLIB_LIBRARY} is missing (scripts/setup installs libz-mingw-w64-dev)")
endif()

# libwebp as one target for the formats layer, like Dear ImGui: the cross build does not use
# pkg-config, which would find the Linux system's files.
add_library(morl::webp STATIC IMPORTED GLOBAL)
set_target_properties(morl::webp PROPERTIES
  IMPORTED_LOCATION ${MORL_WIN64_DEPS}/lib/libwebp.a
  INTERFACE_INCLUDE_DIRECTORIES ${MORL_WIN64_DEPS}/include
  INTERFACE_LINK_LIBRARIES Threads::Threads)

# Windows 10 and later; Unicode Win32 calls everywhere.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE SDL_MAIN_HANDLED)
