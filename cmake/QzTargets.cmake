# Helpers that every library, program, test and benchmark goes through.

# Build stamp, fixed at configure time; string(TIMESTAMP) honours
# SOURCE_DATE_EPOCH, so reproducible builds get a reproducible stamp.
set(QZ_BUILD_NUMBER 85)
set(QZ_BUILD_VERSION_STRING "${PROJECT_VERSION}")
string(TIMESTAMP QZ_BUILD_DATE "%Y%m%d%H%M%S" UTC)
# The day comes from the same reading, so the id and the date agree even when
# configuring runs across midnight.
string(SUBSTRING "${QZ_BUILD_DATE}" 0 8 QZ_BUILD_DAY)
set(QZ_BUILD_ID "${QZ_BUILD_DAY}.1")
string(TOLOWER "${CMAKE_SYSTEM_NAME}" _qz_os)
set(_qz_cpu "${CMAKE_SYSTEM_PROCESSOR}")
if(_qz_cpu MATCHES "^(x86_64|AMD64)$")
  set(_qz_cpu amd64)
elseif(_qz_cpu MATCHES "^(aarch64|arm64)$")
  set(_qz_cpu arm64)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_qz_cc gcc)
else()
  string(TOLOWER "${CMAKE_CXX_COMPILER_ID}" _qz_cc)
endif()
string(REGEX MATCH "^[0-9]+" _qz_cc_major "${CMAKE_CXX_COMPILER_VERSION}")
string(TOLOWER "${CMAKE_BUILD_TYPE}" _qz_flavour)
set(QZ_BUILD_LABEL "${_qz_os}-${_qz_cpu}_${_qz_cc}${_qz_cc_major}.${_qz_flavour}")
if(_qz_flavour STREQUAL "release")
  set(QZ_BUILD_USER "")
else()
  set(QZ_BUILD_USER "$ENV{USER}")
endif()

# qz_add_library(<target> MODULE <name> [NO_BUILD_USER] [SOURCES ...] [LINKS ...])
# A shared library of the system; <name> is the module name its build
# functions report (qz_system for qz_system_lib). NO_BUILD_USER leaves the
# build user empty in every build type.
function(qz_add_library target)
  cmake_parse_arguments(ARG "NO_BUILD_USER" "MODULE" "SOURCES;LINKS" ${ARGN})
  if(ARG_NO_BUILD_USER)
    set(QZ_BUILD_USER "")
  endif()
  string(REGEX REPLACE "^qz_" "" short "${ARG_MODULE}")
  set(QZ_MODULE "${ARG_MODULE}")
  set(QZ_MODULE_SHORT "${short}")
  set(build_info ${CMAKE_CURRENT_BINARY_DIR}/${ARG_MODULE}_build_info.c)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/build_info.c.in ${build_info} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/build_info.h.in
    ${PROJECT_BINARY_DIR}/gen/${ARG_MODULE}_build_info.h @ONLY)
  add_library(${target} SHARED ${ARG_SOURCES} ${build_info})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/gen)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QZ_WARNINGS}>)
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  install(TARGETS ${target} LIBRARY DESTINATION lib)
endfunction()

# qz_add_program(<target> [SOURCES ...] [LINKS ...])
function(qz_add_program target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${QZ_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS})
  qz_export_program_symbols(${target})
  install(TARGETS ${target} RUNTIME DESTINATION bin)
endfunction()

# A program's template statics (factories, static objects) must be the ones the
# plug-in libraries it loads bind to, so programs export their symbols.
function(qz_export_program_symbols target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
endfunction()

# qz_add_gtest(<target> LABEL <library dir> [SOURCES ...] [LINKS ...] [ENVIRONMENT ...])
# Each test case runs in its own process under CTest.
function(qz_add_gtest target)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LINKS;ENVIRONMENT" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${QZ_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  qz_export_program_symbols(${target})
  set(environment ${ARG_ENVIRONMENT})
  if(QZ_SANITIZE STREQUAL "address")
    list(APPEND environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  endif()
  # The limit only stops a hung test; sanitizers run the same work up to ten
  # times slower.
  set(timeout 120)
  if(NOT QZ_SANITIZE STREQUAL "")
    set(timeout 900)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${timeout} ENVIRONMENT "${environment}")
endfunction()

# qz_add_bench(<target> [SOURCES ...] [LINKS ...])
function(qz_add_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${QZ_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} benchmark::benchmark)
endfunction()

# qz_add_plugin(<target> [SOURCES ...] [LINKS ...])
# A plug-in module, built into the plug-in folder beside the programs
# (bin/plugins), where the programs load it by name.
function(qz_add_plugin target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${QZ_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS})
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/plugins
                                             INSTALL_RPATH "$ORIGIN/../../lib")
  install(TARGETS ${target} LIBRARY DESTINATION bin/plugins)
endfunction()
