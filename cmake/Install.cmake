# Install rules: the three libraries, their public headers, the tool, a CMake package
# (find_package(Dovek) gives Dovek::dovek, Dovek::dovekC and Dovek::qscore5) and a pkg-config
# file (pkg-config dovek).
include(CMakePackageConfigHelpers)

# Installed programs and libraries find the libraries by a run path relative to themselves, so
# the tree works from any prefix without LD_LIBRARY_PATH. A library directory the system
# searches anyway (/usr/lib/<triplet>) gets no run path.
set(_dovek_system_libdirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
list(FIND _dovek_system_libdirs "${CMAKE_INSTALL_FULL_LIBDIR}" _dovek_system_libdir)
if(_dovek_system_libdir EQUAL -1)
  file(RELATIVE_PATH _dovek_bin_to_lib "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
  set_target_properties(qscore5 dovekC dovek PROPERTIES INSTALL_RPATH "$ORIGIN")
  if(TARGET dovek_tool)
    set_target_properties(dovek_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${_dovek_bin_to_lib}")
  endif()
endif()

install(TARGETS qscore5 dovekC dovek EXPORT DovekTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/include/dovek.h
  ${PROJECT_SOURCE_DIR}/platform/dovekC/include/dovekC.h
  ${PROJECT_SOURCE_DIR}/platform/qscore5/include/qscore5.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(DOVEK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Dovek)
install(EXPORT DovekTargets NAMESPACE Dovek:: DESTINATION ${DOVEK_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DovekConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/DovekConfig.cmake INSTALL_DESTINATION ${DOVEK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/DovekConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/DovekConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/DovekConfigVersion.cmake DESTINATION ${DOVEK_CMAKE_DIR})

# The pkg-config file finds its prefix relative to itself, so the installed tree can move.
file(RELATIVE_PATH DOVEK_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${CMAKE_CURRENT_LIST_DIR}/dovek.pc.in ${CMAKE_CURRENT_BINARY_DIR}/dovek.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dovek.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
