# Installs the build into a fresh folder and checks that the installed tree
# stands on its own, as the build tree does: the libraries in lib/, the
# programs in bin/ with the plug-in folder (and its time-zone database) and an
# empty certificate store beside them, and every installed binary finding the
# system's libraries inside the tree, none in the build tree.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<folder> -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${installed})")
endif()

foreach(library qz_malloc_lib qz_messages_lib qz_system_lib qz_xml_parser_lib qz_mux_lib qz_expressions_lib)
  if(NOT EXISTS "${PREFIX}/lib/lib${library}.so")
    message(FATAL_ERROR "lib/lib${library}.so is not installed")
  endif()
endforeach()
if(NOT EXISTS "${PREFIX}/bin/plugins/qz_timezones.csv")
  message(FATAL_ERROR "bin/plugins/qz_timezones.csv is not installed")
endif()
if(NOT IS_DIRECTORY "${PREFIX}/bin/secure")
  message(FATAL_ERROR "bin/secure is not installed")
endif()
file(GLOB secure "${PREFIX}/bin/secure/*")
if(secure)
  message(FATAL_ERROR "bin/secure is not empty: ${secure}")
endif()

# Nothing of the build tree may be needed: the system's libraries must
# resolve inside the installed tree.
file(GLOB_RECURSE binaries "${PREFIX}/lib/*.so" "${PREFIX}/bin/*")
set(failure "")
foreach(binary IN LISTS binaries)
  if(IS_DIRECTORY "${binary}" OR binary MATCHES "\\.csv$")
    continue()
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH ldd "${binary}"
                  OUTPUT_VARIABLE resolved ERROR_VARIABLE resolved)
  if(resolved MATCHES "not found")
    string(APPEND failure "${binary}:\n${resolved}\n")
  endif()
  string(REGEX MATCHALL "libqz_[a-z_]+\\.so => [^ ]+" qz "${resolved}")
  foreach(entry IN LISTS qz)
    if(NOT entry MATCHES "=> ${PREFIX}/")
      string(APPEND failure "${binary}: ${entry} is outside the installed tree\n")
    endif()
  endforeach()
endforeach()
if(failure)
  message(FATAL_ERROR "${failure}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
