# Writes the version header of the build: the project's version and the source revision.
#   cmake -DSOURCE_DIR=... -DOUTPUT=.../zelvo_version.h -DVERSION=1.2.3 -P Revision.cmake
# The revision comes from git when the sources are a checkout; a tarball made by `git archive`
# carries it in cmake/revision.txt instead (export-subst); otherwise it is "unknown". The header
# is rewritten only when its text changes, so an unchanged revision rebuilds nothing.
set(revision "")
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short HEAD
                  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE failed)
  if(failed)
    set(revision "")
  else()
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" diff --quiet HEAD --
                    RESULT_VARIABLE changed OUTPUT_QUIET ERROR_QUIET)
    if(changed EQUAL 1)
      string(APPEND revision "-modified")
    endif()
  endif()
endif()
if(NOT revision AND EXISTS "${SOURCE_DIR}/cmake/revision.txt")
  file(STRINGS "${SOURCE_DIR}/cmake/revision.txt" archived LIMIT_COUNT 1)
  if(archived AND NOT archived MATCHES "^\\$Format")
    set(revision "${archived}")
  endif()
endif()
if(NOT revision)
  set(revision "unknown")
endif()
set(text "#define ZELVO_VERSION \"${VERSION}\"\n#define ZELVO_REVISION \"${revision}\"\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
