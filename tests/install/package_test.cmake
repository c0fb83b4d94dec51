# Installs the build in BUILD_DIR into a temporary prefix, checks that the
# tools, the library, its headers and its CMake package are where they belong,
# then builds the program in CONSUMER_DIR against the installed package with
# find_package(hdrlib 1.0) and runs it on a raw file made by HDRSAMPLE; a
# request for version 2.0 must be refused.
# The temporary folder is removed whether the checks pass or not.
#
#   cmake -DBUILD_DIR=... -DCONSUMER_DIR=... -DHDRSAMPLE=... -DLIBDIR=lib
#         -DBINDIR=bin -DINCLUDEDIR=include -DGENERATOR=Ninja -DMAKE_PROGRAM=...
#         -DCXX=... [-DFLAGS=...] -P package_test.cmake

if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(tmp_root "$ENV{TMPDIR}")
else()
  set(tmp_root "/tmp")
endif()
string(RANDOM LENGTH 10 tag)
set(work "${tmp_root}/hdrlib-install-${tag}")
set(prefix "${work}/prefix")
file(MAKE_DIRECTORY "${work}")

function(fail text)
  file(REMOVE_RECURSE "${work}")
  message(FATAL_ERROR "${text}")
endfunction()

# Runs a command; a failure ends the test with its output.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    fail("${what} failed (${status}):\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

foreach(file
    "${BINDIR}/hdrinfo" "${BINDIR}/tovan" "${BINDIR}/tovan61464"
    "${LIBDIR}/libhdrlib.a"
    "${INCLUDEDIR}/hdrlib/hdrlib.h" "${INCLUDEDIR}/hdrlib/fieldgen.inc"
    "${INCLUDEDIR}/hdrlib/records/rdbhdr.def"
    "${LIBDIR}/cmake/hdrlib/hdrlibConfig.cmake"
    "${LIBDIR}/cmake/hdrlib/hdrlibConfigVersion.cmake")
  if(NOT EXISTS "${prefix}/${file}")
    fail("the install has no ${file}")
  endif()
endforeach()

set(sample "${work}/P00000.7")
run("hdrsample" "${HDRSAMPLE}" raw 14 1 "${sample}" 5)
run("the installed hdrinfo" "${prefix}/${BINDIR}/hdrinfo" "${sample}")
if(NOT run_output MATCHES "raw file")
  fail("the installed hdrinfo does not report a raw file:\n${run_output}")
endif()

# The program outside the project finds the package in the prefix only, and
# asks for version 1.0 of it.
run("configuring the program that uses the package"
    "${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${work}/consumer" -G "${GENERATOR}"
    "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX}"
    "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
    "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
file(STRINGS "${work}/consumer/CMakeCache.txt" found REGEX "^hdrlib_DIR:")
if(NOT found STREQUAL "hdrlib_DIR:PATH=${prefix}/${LIBDIR}/cmake/hdrlib")
  fail("the package was found elsewhere: ${found}")
endif()
run("building the program that uses the package" "${CMAKE_COMMAND}" --build "${work}/consumer")
run("the program that uses the package" "${work}/consumer/rawslices" "${sample}")
if(NOT run_output STREQUAL "revision 14, 5 slices\n")
  fail("the program that uses the package printed:\n${run_output}")
endif()

# A request for another major version is refused by the package's version
# file, which names the version the prefix holds.
file(WRITE "${work}/wants2/CMakeLists.txt"
     "cmake_minimum_required(VERSION 3.25)\nproject(wants2 LANGUAGES NONE)\nfind_package(hdrlib 2.0 REQUIRED)\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${work}/wants2" -B "${work}/wants2/build" -G "${GENERATOR}"
                        "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_PREFIX_PATH=${prefix}"
                        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0 OR NOT out MATCHES "hdrlibConfig\\.cmake, version: 1\\.0\\.0")
  fail("a request for hdrlib 2.0 was not refused by the version file (${status}):\n${out}")
endif()

file(REMOVE_RECURSE "${work}")
