# Sanitizer builds apply to every target of the tree, third-party code excluded.
if(ZELVO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ZELVO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZELVO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZELVO_SANITIZE must be empty, address or thread")
endif()

# The fuzz build (tools/fuzz.sh): everything instrumented for libFuzzer's coverage, with
# AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz binaries link libFuzzer.
if(ZELVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZELVO_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
