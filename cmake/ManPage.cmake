# Writes the manual page from the program's own help tables, plain and gzipped.
#   cmake -DZELVO=path/to/zelvo -DOUTPUT=.../zelvo.1 -P ManPage.cmake
execute_process(COMMAND "${ZELVO}" help --man OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "zelvo help --man failed: ${failed}")
endif()
file(ARCHIVE_CREATE OUTPUT "${OUTPUT}.gz" PATHS "${OUTPUT}" FORMAT raw COMPRESSION GZip)
