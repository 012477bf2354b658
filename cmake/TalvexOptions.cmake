# Compiler settings shared by every target of the project.

add_compile_options(-Wall -Wextra
  # Contraction into fused multiply-adds would make results depend on the
  # target; keep every rounding explicit.
  -ffp-contract=off)

# Thread-local variables through TLS descriptors: in the shared library a
# read then costs a call that saves every register itself and, once the
# library is loaded with its program, returns a fixed offset, instead of a
# call of __tls_get_addr around which the caller must save its own. The
# scalar services read one on every call. Compilers without the dialect
# (clang before 19) keep the default.
include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)
check_c_compiler_flag(-mtls-dialect=gnu2 TALVEX_C_TLS_DESCRIPTORS)
check_cxx_compiler_flag(-mtls-dialect=gnu2 TALVEX_CXX_TLS_DESCRIPTORS)
if(TALVEX_C_TLS_DESCRIPTORS AND TALVEX_CXX_TLS_DESCRIPTORS)
  add_compile_options(-mtls-dialect=gnu2)
endif()

if(TALVEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TALVEX_THREAD_SANITIZE)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The fuzz build instruments every object for coverage and the sanitizers;
# only the fuzz targets link libFuzzer's driver.
if(TALVEX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Runtime code: no exception ever crosses the C boundary, and none is used.
function(talvex_runtime_flags target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
endfunction()
