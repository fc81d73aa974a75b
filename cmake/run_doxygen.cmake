# Runs Doxygen and writes the stamp only when it succeeded. Doxygen writes its
# pages before it reports its warnings as a failure; they are removed then, so
# that a failed reference is never taken for a finished one.
#
#   cmake -DDOXYGEN=<doxygen> -DDOXYFILE=<Doxyfile> -DOUTPUT=<html dir> -DSTAMP=<file> -P run_doxygen.cmake
file(REMOVE_RECURSE "${OUTPUT}")
file(REMOVE "${STAMP}")
execute_process(COMMAND "${DOXYGEN}" "${DOXYFILE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE_RECURSE "${OUTPUT}")
  message(FATAL_ERROR "Doxygen failed on the public header (every warning counts): see the lines above")
endif()
file(TOUCH "${STAMP}")
