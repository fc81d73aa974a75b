# The per-function reference of the public header.
#
# - Every build checks that each export of src/core/export_list.inc has its
#   doc comment in include/orvocomm.h (check_header_docs.cmake); the library
#   is not built from a header that fails it.
# - With Doxygen installed, the default build also makes the HTML reference
#   (target orvo_reference, build/<dir>/reference/html/index.html), with every
#   Doxygen warning an error, and installs it as share/doc/OrvoComm64/reference.

set(ORVO_PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/include/orvocomm.h)
set(ORVO_EXPORT_LIST ${PROJECT_SOURCE_DIR}/src/core/export_list.inc)

set(ORVO_HEADER_DOCS_STAMP ${PROJECT_BINARY_DIR}/header-docs.stamp)
add_custom_command(
  OUTPUT ${ORVO_HEADER_DOCS_STAMP}
  COMMAND ${CMAKE_COMMAND} -DHEADER=${ORVO_PUBLIC_HEADER} -DLIST=${ORVO_EXPORT_LIST}
          -P ${PROJECT_SOURCE_DIR}/cmake/check_header_docs.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${ORVO_HEADER_DOCS_STAMP}
  DEPENDS ${ORVO_PUBLIC_HEADER} ${ORVO_EXPORT_LIST} ${PROJECT_SOURCE_DIR}/cmake/check_header_docs.cmake
  COMMENT "Checking that every export of orvocomm.h is documented"
  VERBATIM)
add_custom_target(orvo_header_docs ALL DEPENDS ${ORVO_HEADER_DOCS_STAMP})
add_dependencies(OrvoComm64 orvo_header_docs)

# The sanitizer and fuzz builds compile the same header: one reference is enough.
if(ORVO_SANITIZE OR ORVO_FUZZ)
  set(orvo_reference_default OFF)
else()
  set(orvo_reference_default ON)
endif()
option(ORVO_BUILD_REFERENCE "Make the HTML reference with Doxygen when it is installed" ${orvo_reference_default})
find_program(ORVO_DOXYGEN doxygen)
set(ORVO_REFERENCE_DIR ${PROJECT_BINARY_DIR}/reference)
if(ORVO_BUILD_REFERENCE AND ORVO_DOXYGEN)
  set(ORVO_DOXYFILE ${PROJECT_BINARY_DIR}/Doxyfile)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/Doxyfile.in ${ORVO_DOXYFILE} @ONLY)
  set(ORVO_REFERENCE_STAMP ${ORVO_REFERENCE_DIR}/reference.stamp)
  add_custom_command(
    OUTPUT ${ORVO_REFERENCE_STAMP}
    COMMAND ${CMAKE_COMMAND} -DDOXYGEN=${ORVO_DOXYGEN} -DDOXYFILE=${ORVO_DOXYFILE} -DOUTPUT=${ORVO_REFERENCE_DIR}/html
            -DSTAMP=${ORVO_REFERENCE_STAMP} -P ${PROJECT_SOURCE_DIR}/cmake/run_doxygen.cmake
    DEPENDS ${ORVO_PUBLIC_HEADER} ${ORVO_DOXYFILE} ${PROJECT_SOURCE_DIR}/cmake/run_doxygen.cmake
    COMMENT "Making the HTML reference of orvocomm.h (Doxygen)"
    VERBATIM)
  add_custom_target(orvo_reference ALL DEPENDS ${ORVO_REFERENCE_STAMP})
  add_dependencies(orvo_reference orvo_header_docs)
  install(DIRECTORY ${ORVO_REFERENCE_DIR}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/reference)
else()
  # Asked for by name (the release package does) it says what is missing.
  add_custom_target(orvo_reference
    COMMAND ${CMAKE_COMMAND} -E echo "orvo_reference: Doxygen was not found (Debian: doxygen); install it and configure again"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()

# The check must fail on a header that lacks a comment, a @param or a
# @return, and Doxygen with it (tests/reference).
if(ORVO_BUILD_TESTS AND NOT WIN32)
  add_test(NAME ReferenceCheck.FailsOnMissingDocs
           COMMAND ${CMAKE_COMMAND} -DHEADER=${ORVO_PUBLIC_HEADER} -DLIST=${ORVO_EXPORT_LIST}
                   -DCHECK=${PROJECT_SOURCE_DIR}/cmake/check_header_docs.cmake
                   -DDOXYGEN=${ORVO_DOXYGEN} -DDOXYFILE_IN=${PROJECT_SOURCE_DIR}/cmake/Doxyfile.in
                   -DWORK=${PROJECT_BINARY_DIR}/reference-check-test
                   -P ${PROJECT_SOURCE_DIR}/tests/reference/check_header_docs_test.cmake)
  set_tests_properties(ReferenceCheck.FailsOnMissingDocs PROPERTIES LABELS core)
endif()

# What is installed for the library's users beside it: the HTML reference and
# the examples, which build against the installed library (not under the
# sanitizers: a client built without them cannot load a sanitized library).
if(ORVO_BUILD_TESTS AND ORVO_BUILD_TOOLS AND NOT WIN32 AND NOT ORVO_SANITIZE)
  if(ORVO_BUILD_REFERENCE AND ORVO_DOXYGEN)
    set(orvo_reference_expected yes)
  else()
    set(orvo_reference_expected no)
  endif()
  add_test(NAME Package.InstalledReferenceAndExamples
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/examples/installed_test.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_BINARY_DIR}/installed-docs ${orvo_reference_expected})
  # cmake --install writes its manifest into the build folder: one at a time.
  set_tests_properties(Package.InstalledReferenceAndExamples PROPERTIES LABELS package TIMEOUT 600
                                                                        RESOURCE_LOCK orvo_install)
endif()
