# BLAS through CMake's module: OpenBLAS preferred (Debian's serial build, so
# that the runtime starts no threads), any reference BLAS otherwise.
set(BLA_VENDOR OpenBLAS)
find_package(BLAS QUIET)
if(NOT BLAS_FOUND)
  unset(BLA_VENDOR)
  find_package(BLAS REQUIRED)
endif()
if(NOT TARGET BLAS::BLAS)
  add_library(BLAS::BLAS INTERFACE IMPORTED)
  set_target_properties(BLAS::BLAS PROPERTIES INTERFACE_LINK_LIBRARIES "${BLAS_LIBRARIES}")
endif()
message(STATUS "BLAS: ${BLAS_LIBRARIES}")
