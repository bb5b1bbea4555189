# Makes the Windows package: a zip holding morl.exe, a short readme and the licence texts of every
# library built into the program. Run with cmake -P and these variables:
#   EXE       the built morl.exe
#   VERSION   the program's version
#   SOURCE    the source tree
#   DEPS      the Windows builds of the dependencies (their licences/ folder)
#   OUT       the zip to write
set(stage ${OUT}.stage/Morl)
file(REMOVE_RECURSE ${OUT}.stage)
file(MAKE_DIRECTORY ${stage}/licenses)
file(COPY ${EXE} DESTINATION ${stage})
configure_file(${SOURCE}/packaging/windows/README.txt ${stage}/README.txt @ONLY NEWLINE_STYLE CRLF)

file(GLOB built_licences ${DEPS}/licenses/*)
file(COPY ${built_licences} DESTINATION ${stage}/licenses)
# The header-only libraries, the generated OpenGL loader and the compiler's runtime, from the
# Debian packages they were taken from.
foreach(entry
    "fmt=libfmt-dev" "spdlog=libspdlog-dev" "nlohmann-json=nlohmann-json3-dev" "GLM=libglm-dev"
    "Asio=libasio-dev" "glad=python3-glad" "GCC runtime libraries=gcc-mingw-w64-base"
    "mingw-w64 runtime and winpthreads=mingw-w64-x86-64-dev")
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 package)
  set(copyright /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${copyright})
    message(FATAL_ERROR "${copyright} is missing: the package cannot name the licence of ${name}")
  endif()
  configure_file(${copyright} "${stage}/licenses/${name}.txt" COPYONLY)
endforeach()

file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=zip Morl
                WORKING_DIRECTORY ${OUT}.stage RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not write ${OUT}")
endif()
file(REMOVE_RECURSE ${OUT}.stage)
