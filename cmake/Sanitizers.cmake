# KAPP_SANITIZE: "" (none), "address" (AddressSanitizer with its leak checker, and
# UndefinedBehaviorSanitizer) or "thread" (ThreadSanitizer). Every target of the tree is built
# with it, the libraries and the programs alike, so a finding anywhere in our code is caught.
#
# A finding fails the test that made it: undefined behaviour aborts instead of printing and going
# on, and the address and thread checkers exit non-zero. Reports inside the system libraries we
# link but do not build (Mesa's driver, EGL, fontconfig, ...) are suppressed by library in the
# files of cmake/sanitizers/; KAPP_SANITIZER_ENVIRONMENT holds the variables that hand those files
# to the tests (see kapp_test).
set(KAPP_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address (with undefined and leaks) or thread")
set_property(CACHE KAPP_SANITIZE PROPERTY STRINGS "" address thread)

set(KAPP_SANITIZER_ENVIRONMENT "")
set(_supp "${CMAKE_SOURCE_DIR}/cmake/sanitizers")

if(KAPP_SANITIZE STREQUAL "")
  return()
elseif(KAPP_SANITIZE STREQUAL "address")
  set(_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  # intercept_tls_get_addr=0: GCC 12's runtime mistakes some dynamic TLS blocks of today's glibc
  # (those that happen to sit at one offset in a page) for an old layout, and the leak checker
  # then crashes reading them after a passing test ("Tracer caught signal 11").
  set(KAPP_SANITIZER_ENVIRONMENT
      "ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0:strict_init_order=1:check_initialization_order=1:detect_stack_use_after_return=1:suppressions=${_supp}/asan.supp"
      "LSAN_OPTIONS=suppressions=${_supp}/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
elseif(KAPP_SANITIZE STREQUAL "thread")
  set(_flags -fsanitize=thread -fno-omit-frame-pointer)
  set(KAPP_SANITIZER_ENVIRONMENT
      "TSAN_OPTIONS=suppressions=${_supp}/tsan.supp:second_deadlock_stack=1:print_suppressions=0")
else()
  message(FATAL_ERROR "KAPP_SANITIZE must be empty, \"address\" or \"thread\", not \"${KAPP_SANITIZE}\"")
endif()

add_compile_options(${_flags})
add_link_options(${_flags})
# The instrumentation hides from GCC's flow analysis that a value is set, and -Werror would turn
# its guesses into errors; the plain build keeps the warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-maybe-uninitialized)
endif()
message(STATUS "Sanitizers: ${KAPP_SANITIZE}")
