# Instrumented builds, each configured into a build folder of its own (the
# Makefile's test-hostile and fuzz targets do that):
#
#   -DQUORVANE_SANITIZE=address,undefined   AddressSanitizer and UBSan; any
#                                           undefined behaviour aborts the test
#   -DQUORVANE_SANITIZE=thread              ThreadSanitizer
#   -DQUORVANE_FUZZ=ON                      the libFuzzer targets in fuzz/
#                                           (clang only), with ASan and UBSan
#
# The flags apply to our own code only. Botan, jitterentropy, zlib and the
# toolkit are linked as they are, uninstrumented: their faults show only where
# they reach our code or the allocator, and only our code feeds the fuzzers'
# coverage.
set(QUORVANE_SANITIZE "" CACHE STRING "Sanitizers for our own code, as for -fsanitize= (empty: none)")
option(QUORVANE_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(QUORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUORVANE_FUZZ needs clang (for instance -DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  if(NOT QUORVANE_SANITIZE)
    set(QUORVANE_SANITIZE address,undefined)
  endif()
endif()

if(QUORVANE_SANITIZE)
  set(quorvane_sanitize_flags -fsanitize=${QUORVANE_SANITIZE} -fno-omit-frame-pointer -g)
  if(QUORVANE_SANITIZE MATCHES "undefined")
    list(APPEND quorvane_sanitize_flags -fno-sanitize-recover=all)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # Not part of clang's "undefined"; a division by zero in the
      # statistics is a fault even where IEEE gives it a value.
      list(APPEND quorvane_sanitize_flags -fsanitize=float-divide-by-zero)
    endif()
  endif()
  add_compile_options(${quorvane_sanitize_flags})
  add_link_options(${quorvane_sanitize_flags})
endif()

if(QUORVANE_FUZZ)
  # Coverage for every object of ours; only the fuzz targets link libFuzzer's
  # main (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link)
  # The file operations' 1 MiB buffers would dwarf the few KB of a fuzz
  # input, and no input would ever cross from one block into the next.
  add_compile_definitions(QUORVANE_IO_BLOCK_SIZE=4096)
  # Likewise the compressor's blocks, well below its 32 KiB dictionary.
  add_compile_definitions(QUORVANE_DEFLATE_BLOCK_SIZE=1024)
endif()
