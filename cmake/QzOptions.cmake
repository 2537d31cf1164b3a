# Compiler, warnings, output folders and sanitizers shared by every target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

find_program(QZ_CCACHE ccache)
if(QZ_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${QZ_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QZ_CCACHE})
endif()

set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/static)

# Programs and tests run from the build tree and, once installed
# (`cmake --install build --prefix <dir>`: bin/ with plugins/ and secure/
# beside the programs, lib/), find the libraries in ../lib.
set(CMAKE_BUILD_RPATH ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_INSTALL_RPATH "$ORIGIN/../lib")
set(CMAKE_SKIP_BUILD_RPATH OFF)

# Log sites record source paths relative to the project root.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

set(QZ_SANITIZE "" CACHE STRING "Sanitizer build: address, undefined or thread")
set(QZ_WARNINGS -Wall -Wextra)

if(QZ_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
elseif(QZ_SANITIZE STREQUAL "undefined")
  add_compile_options(-fsanitize=undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=undefined)
elseif(QZ_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
elseif(NOT QZ_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QZ_SANITIZE must be address, undefined or thread")
endif()
