# What `cmake --install` puts under the prefix: the shared and static
# libraries, every public header of the runtime folders (under
# include/talvexrtl, so that "runtime/host/host.h" resolves against the
# package's include directory), the version header, the console program, a
# CMake package (find_package(TalvexRTL CONFIG)) and talvexrtl.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TALVEX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/talvexrtl)
set(TALVEX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/TalvexRTL)

install(TARGETS talvexrtl talvexrtl_static EXPORT TalvexRTLTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${TALVEX_INSTALL_INCLUDEDIR})
install(TARGETS pairsum RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Public headers are the folders' *.h files (internal ones are *.hpp), picked
# up by pattern so that moving or adding a folder needs no edit here.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/runtime/
        DESTINATION ${TALVEX_INSTALL_INCLUDEDIR}/runtime
        FILES_MATCHING PATTERN "*.h")
install(FILES ${TALVEX_VERSION_HEADER} DESTINATION ${TALVEX_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(EXPORT TalvexRTLTargets NAMESPACE TalvexRTL::
        DESTINATION ${TALVEX_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TalvexRTLConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/TalvexRTLConfig.cmake
                              INSTALL_DESTINATION ${TALVEX_INSTALL_CMAKEDIR})
# Within one major version the binary interface keeps its layouts.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TalvexRTLConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TalvexRTLConfig.cmake
              ${PROJECT_BINARY_DIR}/TalvexRTLConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TalvexBlas.cmake
        DESTINATION ${TALVEX_INSTALL_CMAKEDIR})

# pkg-config: a static link needs what the shared library brings itself,
# BLAS, threads, the C++ runtime and libm, spelled as -l flags so that the
# file does not pin this machine's library paths.
set(_private "")
foreach(_lib IN LISTS BLAS_LIBRARIES CMAKE_THREAD_LIBS_INIT)
  get_filename_component(_name "${_lib}" NAME_WE)
  if(_lib MATCHES "^-")
    list(APPEND _private "${_lib}")
  elseif(_name MATCHES "^lib(.+)$")
    list(APPEND _private "-l${CMAKE_MATCH_1}")
  elseif(NOT _lib STREQUAL "")
    list(APPEND _private "-l${_lib}")
  endif()
endforeach()
list(APPEND _private -lstdc++ -lm)
list(REMOVE_DUPLICATES _private)
list(JOIN _private " " TALVEX_PC_LIBS_PRIVATE)
# The prefix is found from the file's own place, so the package works under
# whatever prefix `cmake --install --prefix` was given.
file(RELATIVE_PATH TALVEX_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
string(REGEX REPLACE "/$" "" TALVEX_PC_TO_PREFIX "${TALVEX_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/talvexrtl.pc.in ${PROJECT_BINARY_DIR}/talvexrtl.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/talvexrtl.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
