# Helpers shared by every folder of the tree.

# The install tree's folders: PREFIX/lib, PREFIX/include/dravix, PREFIX/bin.
set(DRAVIX_INSTALL_LIBDIR lib)
set(DRAVIX_INSTALL_INCLUDEDIR include)
set(DRAVIX_INSTALL_BINDIR bin)

# Internal static library of one subsystem. Position independent so it links into
# the shared deliverables; hidden visibility comes from the top-level presets.
function(dravix_add_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR} ${ARG_INCLUDES})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# A shared deliverable. EXPORTS names a text file with one exported name per line
# ('#' starts a comment; a line "c++: Name::member" exports a C++ member). The
# version script is generated from it, and a test compares `nm -D` with it. HEADERS
# names the public headers it carries (see below).
function(dravix_add_deliverable name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES;LIBS;ALIASES;HEADERS" ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  add_custom_command(
    OUTPUT ${script}
    COMMAND ${CMAKE_COMMAND} -DLIST=${ARG_EXPORTS} -DOUT=${script}
            -P ${CMAKE_SOURCE_DIR}/cmake/MakeVersionScript.cmake
    DEPENDS ${ARG_EXPORTS} ${CMAKE_SOURCE_DIR}/cmake/MakeVersionScript.cmake)
  add_custom_target(${name}_map DEPENDS ${script})
  add_library(${name} SHARED ${ARG_SOURCES})
  add_dependencies(${name} ${name}_map)
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${name}
    LINK_DEPENDS ${script}
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${script} -Wl,-Bsymbolic -Wl,--enable-new-dtags)
  # Clang keeps the sanitizer and fuzzer runtimes in the executable that loads the
  # library, so the fuzzing build leaves their names to be bound at load time.
  if(NOT DRAVIX_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  # Every exported C name is pulled out of the static subsystem libraries, whether
  # or not the deliverable's own code refers to it.
  file(STRINGS ${ARG_EXPORTS} export_lines)
  foreach(line IN LISTS export_lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^c\\+\\+:")
      continue()
    endif()
    target_link_options(${name} PRIVATE "-Wl,--undefined=${line}")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_EXPORTS})
  # Extra file names under which the same library is placed (codec plug-in): copies
  # in the build tree, symbolic links to the one library in an install tree.
  install(TARGETS ${name} LIBRARY DESTINATION ${DRAVIX_INSTALL_LIBDIR})
  foreach(alias IN LISTS ARG_ALIASES)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${name}>
              ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/lib${alias}.so)
    install(CODE "file(CREATE_LINK lib${name}.so
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${DRAVIX_INSTALL_LIBDIR}/lib${alias}.so\" SYMBOLIC)")
  endforeach()
  add_test(NAME ${name}_exports
    COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${name}> -DLIST=${ARG_EXPORTS}
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckExports.cmake)
  set_tests_properties(${name}_exports PROPERTIES LABELS "e2e")
  # HEADERS: the public headers (in include/) the deliverable carries; every function
  # they declare exported must be among its dynamic symbols.
  if(ARG_HEADERS)
    add_test(NAME ${name}_header_exports
      COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${name}> "-DHEADERS=${ARG_HEADERS}"
              -DCC=${CMAKE_C_COMPILER} -DINCLUDE=${CMAKE_SOURCE_DIR}/include
              -P ${CMAKE_SOURCE_DIR}/cmake/CheckHeaderExports.cmake)
    set_tests_properties(${name}_header_exports PROPERTIES LABELS "e2e")
  endif()
endfunction()

# A GoogleTest program registered with CTest under the given labels.
function(dravix_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                        Threads::Threads ${CMAKE_DL_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}"
    ENVIRONMENT "DRAVIX_LIB_DIR=${CMAKE_LIBRARY_OUTPUT_DIRECTORY};DRAVIX_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY};DRAVIX_SOURCE_DIR=${CMAKE_SOURCE_DIR};${ARG_ENV}")
endfunction()
