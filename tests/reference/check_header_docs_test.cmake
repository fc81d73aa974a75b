# The reference check and Doxygen both reject a header from which one piece
# of an export's reference was taken, and both accept the header as it is.
#
#   cmake -DHEADER=<orvocomm.h> -DLIST=<export_list.inc> -DCHECK=<check_header_docs.cmake>
#         -DDOXYGEN=<doxygen or empty> -DDOXYFILE_IN=<Doxyfile.in> -DWORK=<scratch dir> -P check_header_docs_test.cmake
file(READ "${HEADER}" original)
file(REMOVE_RECURSE "${WORK}")
set(failures "")

# The span [open, api) of the comment right before the declaration of `name`,
# where api is the position of its ORVO_API; open is -1 when there is no comment.
function(comment_span text name out_open out_api)
  string(FIND "${text}" "ORVO_CALL ${name}(" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the header declares no ${name}: the test's cases are stale")
  endif()
  string(SUBSTRING "${text}" 0 ${at} before)
  string(FIND "${before}" "ORVO_API" api REVERSE)
  string(SUBSTRING "${text}" 0 ${api} prefix)
  string(FIND "${prefix}" "/**" open REVERSE)
  set(${out_open} ${open} PARENT_SCOPE)
  set(${out_api} ${api} PARENT_SCOPE)
endfunction()

# The header with one change to the comment of `name`:
#   drop-comment         the whole comment removed
#   plain-comment        "/**" made a plain "/*" comment
#   drop-line:<regex>    the first line of the comment that matches removed
function(mutate text name how out)
  comment_span("${text}" ${name} open api)
  string(SUBSTRING "${text}" 0 ${open} head)
  math(EXPR length "${api} - ${open}")
  string(SUBSTRING "${text}" ${open} ${length} comment)
  string(SUBSTRING "${text}" ${api} -1 tail)
  if(how STREQUAL "drop-comment")
    set(comment "")
  elseif(how STREQUAL "plain-comment")
    string(REGEX REPLACE "^/\\*\\*" "/* " comment "${comment}")
  elseif(how MATCHES "^drop-line:(.*)$")
    set(pattern "${CMAKE_MATCH_1}")
    string(REGEX MATCH "\n[^\n]*${pattern}[^\n]*" line "${comment}")
    if(line STREQUAL "")
      message(FATAL_ERROR "the comment of ${name} has no line matching ${pattern}: the test's cases are stale")
    endif()
    string(FIND "${comment}" "${line}" where)
    string(LENGTH "${line}" lineLength)
    string(SUBSTRING "${comment}" 0 ${where} left)
    math(EXPR rightStart "${where} + ${lineLength}")
    string(SUBSTRING "${comment}" ${rightStart} -1 right)
    set(comment "${left}${right}")
  else()
    message(FATAL_ERROR "unknown change ${how}")
  endif()
  set(${out} "${head}${comment}${tail}" PARENT_SCOPE)
endfunction()

# check_case(<case> <header text> <expect: pass|fail> <doxygen too: yes|no> <text the check must name>)
function(check_case case text expect doxygen_too needle)
  set(dir "${WORK}/${case}")
  file(WRITE "${dir}/include/orvocomm.h" "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DHEADER=${dir}/include/orvocomm.h -DLIST=${LIST} -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "pass" AND NOT rc EQUAL 0)
    set(failures "${failures}\n  ${case}: the check failed on it: ${err}" PARENT_SCOPE)
    return()
  endif()
  if(expect STREQUAL "fail")
    if(rc EQUAL 0)
      set(failures "${failures}\n  ${case}: the check passed it" PARENT_SCOPE)
      return()
    endif()
    string(FIND "${err}" "${needle}" named)
    if(named EQUAL -1)
      set(failures "${failures}\n  ${case}: the check failed without naming \"${needle}\": ${err}" PARENT_SCOPE)
      return()
    endif()
  endif()
  if(DOXYGEN AND doxygen_too STREQUAL "yes")
    set(PROJECT_VERSION 0)
    set(ORVO_REFERENCE_DIR "${dir}/out")
    set(PROJECT_SOURCE_DIR "${dir}")
    configure_file(${DOXYFILE_IN} ${dir}/Doxyfile @ONLY)
    execute_process(COMMAND ${DOXYGEN} ${dir}/Doxyfile RESULT_VARIABLE drc OUTPUT_VARIABLE dout ERROR_VARIABLE derr)
    if(expect STREQUAL "pass" AND NOT drc EQUAL 0)
      set(failures "${failures}\n  ${case}: Doxygen failed on it: ${derr}" PARENT_SCOPE)
    elseif(expect STREQUAL "fail" AND drc EQUAL 0)
      set(failures "${failures}\n  ${case}: Doxygen passed it" PARENT_SCOPE)
    endif()
  endif()
  message(STATUS "${case}: as expected")
endfunction()

check_case(unchanged "${original}" pass yes "")

# case, export, change, Doxygen must fail too, what the check's message names
set(cases
    "no-comment|orvoGetWidth|drop-comment|yes|orvoGetWidth: no doc comment"
    "plain-comment|orvoInit|plain-comment|yes|orvoInit: no doc comment"
    "no-param|orvoGetPlaybackDeviceInfo|drop-line:@param[^ ]* +adapter |yes|orvoGetPlaybackDeviceInfo: no @param for adapter"
    "no-return|orvoFree|drop-line:@return|yes|orvoFree: no @return"
    "no-brief|orvoSetWidth|drop-line:@brief|no|orvoSetWidth: no @brief"
    "void-export-no-comment|orvoPing|drop-comment|yes|orvoPing: no doc comment")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 case)
  list(GET fields 1 name)
  list(GET fields 2 how)
  list(GET fields 3 doxygen_too)
  list(GET fields 4 needle)
  mutate("${original}" ${name} "${how}" changed)
  check_case(${case} "${changed}" fail ${doxygen_too} "${needle}")
endforeach()

if(failures)
  message(FATAL_ERROR "the reference check let a fault through:${failures}")
endif()
