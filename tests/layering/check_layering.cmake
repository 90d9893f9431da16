# Holds one rule of the layering (RULE), by preprocessing the files it speaks of with the
# flags their build uses and listing every header they reach, directly or through any
# header they include:
#   system     the system's own code (app ui engine media codecs monitor playback)
#              includes no Qt or FFmpeg header;
#   streaming  the media framework (platform/dshow) does not know the dialog framework:
#              no header of platform/mfc, none of Qt Widgets or Qt GUI;
#   dialogs    the dialog framework (platform/mfc) does not know the media framework:
#              no header of platform/dshow or platform/vfw, none of FFmpeg;
#   core       the streaming core's headers (those at the top of platform/dshow, which
#              every filter builds on) reach, of the engines in platform/dshow/ffmpeg,
#              only av_holders.h, the holders of the packet and the picture a sample
#              must hold, and reader.h, the file source's reader interface, which wraps
#              nothing of FFmpeg; every other engine header is the business of the
#              filters that use it.
#   cmake -DRULE=... -DSOURCE_DIR=... -DCOMPILE_COMMANDS=.../compile_commands.json -P check_layering.cmake
cmake_minimum_required(VERSION 3.25)

set(qt "/qt6/|/Qt[A-Za-z]+/")
set(ffmpeg "/libav(format|codec|util|filter|device)/|/libsw(scale|resample)/|/libpostproc/")
if(RULE STREQUAL "system")
  set(files "^${SOURCE_DIR}/(app|ui|engine|media|codecs|monitor|playback)/")
  set(forbidden "(${qt}|${ffmpeg})")
  set(what "The system's own code reaches Qt or FFmpeg headers")
elseif(RULE STREQUAL "streaming")
  set(files "^${SOURCE_DIR}/platform/dshow/")
  set(forbidden "(/platform/mfc/|/QtWidgets/|/QtGui/)")
  set(what "The media framework reaches the dialog framework")
elseif(RULE STREQUAL "dialogs")
  set(files "^${SOURCE_DIR}/platform/mfc/")
  set(forbidden "(/platform/dshow/|/platform/vfw/|${ffmpeg})")
  set(what "The dialog framework reaches the media framework")
elseif(RULE STREQUAL "core")
  # The headers are preprocessed on their own, with the flags of a file of the framework.
  set(files "^${SOURCE_DIR}/platform/dshow/[^/]+\\.cpp$")
  set(forbidden "/platform/dshow/ffmpeg/(.*)$")
  set(allowed "^(av_holders|reader)\\.h$")
  set(what "The streaming core's headers reach engine headers")
else()
  message(FATAL_ERROR "no such rule: '${RULE}'")
endif()

file(READ "${COMPILE_COMMANDS}" commands)
string(JSON count LENGTH "${commands}")
if(count EQUAL 0)
  message(FATAL_ERROR "no compile commands in ${COMPILE_COMMANDS}")
endif()

# The command of entry `i` as a preprocessing run that lists headers (-M) instead of
# compiling; without its source file when `withSource` is false.
function(deps_command i withSource out)
  string(JSON command GET "${commands}" ${i} command)
  string(JSON source GET "${commands}" ${i} file)
  separate_arguments(args UNIX_COMMAND "${command}")
  set(run "")
  set(skip FALSE)
  foreach(a ${args})
    if(skip)
      set(skip FALSE)
    elseif(a STREQUAL "-o" OR a STREQUAL "-MF" OR a STREQUAL "-MT" OR a STREQUAL "-MQ")
      set(skip TRUE)
    elseif(a STREQUAL "-c" OR a STREQUAL "-MD" OR a STREQUAL "-MMD")
    elseif(a STREQUAL source AND NOT withSource)
    else()
      list(APPEND run "${a}")
    endif()
  endforeach()
  set(${out} "${run}" PARENT_SCOPE)
endfunction()

# Every header `run` reaches, in `out`; a failure to preprocess is added to `faults`.
function(headers_of run directory name out)
  execute_process(COMMAND ${run} -M
    WORKING_DIRECTORY "${directory}"
    OUTPUT_VARIABLE deps ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(faults "${faults}${name}: could not be preprocessed:\n${errors}\n" PARENT_SCOPE)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "\\\n" " " deps "${deps}")
  separate_arguments(headers UNIX_COMMAND "${deps}")
  list(REMOVE_AT headers 0)  # the target the rule is for
  set(${out} "${headers}" PARENT_SCOPE)
endfunction()

math(EXPR last "${count} - 1")
set(checked 0)
set(faults "")
set(coreFlags "")
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  if(NOT file MATCHES "${files}")
    continue()
  endif()
  string(JSON directory GET "${commands}" ${i} directory)
  if(RULE STREQUAL "core")
    if(NOT coreFlags)
      deps_command(${i} FALSE coreFlags)
      set(coreDirectory "${directory}")
    endif()
    continue()
  endif()
  deps_command(${i} TRUE run)
  headers_of("${run}" "${directory}" "${file}" headers)
  math(EXPR checked "${checked} + 1")
  foreach(h ${headers})
    if(h MATCHES "${forbidden}")
      string(APPEND faults "${file} includes ${h}\n")
    endif()
  endforeach()
endforeach()

if(RULE STREQUAL "core")
  if(NOT coreFlags)
    message(FATAL_ERROR "no file of the media framework among the compile commands")
  endif()
  file(GLOB coreHeaders "${SOURCE_DIR}/platform/dshow/*.h")
  foreach(header ${coreHeaders})
    headers_of("${coreFlags};-x;c++;${header}" "${coreDirectory}" "${header}" headers)
    math(EXPR checked "${checked} + 1")
    foreach(h ${headers})
      if(h MATCHES "${forbidden}" AND NOT CMAKE_MATCH_1 MATCHES "${allowed}")
        string(APPEND faults "${header} includes ${h}\n")
      endif()
    endforeach()
  endforeach()
endif()

if(checked EQUAL 0)
  message(FATAL_ERROR "no file of rule '${RULE}' among the compile commands")
endif()
if(faults)
  message(FATAL_ERROR "${what}:\n${faults}")
endif()
message(STATUS "rule '${RULE}': ${checked} files hold it")
