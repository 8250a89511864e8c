# Reads the option names out of a usage text, so that the manual page test and
# the shell completion follow whatever options vorentix-cli --help lists.

# vorentix_help_options(<text> <options-var> <file-options-var> <value-options-var>)
#   options:       every -x and --long-name written in the text, sorted, once each
#   file-options:  those whose definition line gives them a FILE or PATH argument
#   value-options: those whose definition line gives them any other argument
#   dir-options:   (a fifth variable, when given) those whose argument is a DIR; without
#                  it they are among the value-options
# A definition line starts with blanks and an option, optionally ", --long",
# then the argument in capitals ("  -d, --def FILE", "      --symbols FILE").
function(vorentix_help_options text out_all out_file out_value)
  # Semicolons would split a line and brackets would hold a list together
  # ("[-s HEX]"): neither matters to the options.
  string(REGEX REPLACE "[][;]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(all "")
  set(file_opts "")
  set(value_opts "")
  set(dir_opts "")
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "[ ,=]--?[A-Za-z][A-Za-z0-9-]*" found " ${line}")
    foreach(option IN LISTS found)
      string(SUBSTRING "${option}" 1 -1 option)
      list(APPEND all "${option}")
    endforeach()
    if(line MATCHES "^ +(-[A-Za-z]|--[A-Za-z][A-Za-z0-9-]*)(, (--[A-Za-z][A-Za-z0-9-]*))? ([A-Z]+)( |$)")
      set(names "${CMAKE_MATCH_1}" ${CMAKE_MATCH_3})
      if(CMAKE_MATCH_4 STREQUAL "FILE" OR CMAKE_MATCH_4 STREQUAL "PATH")
        list(APPEND file_opts ${names})
      elseif(CMAKE_MATCH_4 STREQUAL "DIR" AND ARGC GREATER 4)
        list(APPEND dir_opts ${names})
      else()
        list(APPEND value_opts ${names})
      endif()
    endif()
  endforeach()
  foreach(var all file_opts value_opts dir_opts)
    list(REMOVE_DUPLICATES ${var})
    list(SORT ${var})
  endforeach()
  set(${out_all} "${all}" PARENT_SCOPE)
  set(${out_file} "${file_opts}" PARENT_SCOPE)
  set(${out_value} "${value_opts}" PARENT_SCOPE)
  if(ARGC GREATER 4)
    set(${ARGV4} "${dir_opts}" PARENT_SCOPE)
  endif()
endfunction()

# The usage text of the program at <cli>, or a fatal error naming it.
function(vorentix_read_help cli out_text)
  execute_process(COMMAND "${cli}" --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "${cli} --help failed (${status})")
  endif()
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()
