# Compiler settings shared by every target of the project.

add_compile_options(-Wall -Wextra
  # Contraction into fused multiply-adds would make results depend on the
  # target; keep every rounding explicit.
  -ffp-contract=off)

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
