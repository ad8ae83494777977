# The install tree: deliverables in lib (by dravix_add_deliverable), the public headers
# in include/dravix, the tools in bin, and a pkg-config file and CMake package config
# that tell a front end where the headers are and where to dlopen the libraries from.
file(GLOB DRAVIX_PUBLIC_HEADERS ${CMAKE_SOURCE_DIR}/include/*.h)
install(FILES ${DRAVIX_PUBLIC_HEADERS} DESTINATION ${DRAVIX_INSTALL_INCLUDEDIR}/dravix)

foreach(tool dravix-scan dravix-model-tables dravix-table-writer dravix-paramfile-defaults dravix-ability-demo)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${DRAVIX_INSTALL_BINDIR})
  endif()
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/cmake/dravix.pc.in ${CMAKE_BINARY_DIR}/dravix.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dravix.pc DESTINATION ${DRAVIX_INSTALL_LIBDIR}/pkgconfig)

include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/dravixConfig.cmake.in
  ${CMAKE_BINARY_DIR}/dravixConfig.cmake
  INSTALL_DESTINATION ${DRAVIX_INSTALL_LIBDIR}/cmake/dravix
  PATH_VARS DRAVIX_INSTALL_INCLUDEDIR DRAVIX_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/dravixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/dravixConfig.cmake ${CMAKE_BINARY_DIR}/dravixConfigVersion.cmake
  DESTINATION ${DRAVIX_INSTALL_LIBDIR}/cmake/dravix)
