# Build step: writes the bash completion of vorentix-cli from its template and
# the options its --help lists.
# cmake -DCLI=... -DTEMPLATE=... -DOUTPUT=... -P GenerateCompletion.cmake
include(${CMAKE_CURRENT_LIST_DIR}/HelpOptions.cmake)
vorentix_read_help("${CLI}" help)
vorentix_help_options("${help}" options file_options value_options dir_options)
if(NOT file_options OR NOT value_options OR NOT dir_options)
  message(FATAL_ERROR "${CLI} --help lists no option with a FILE, DIR or other argument: has its layout changed?")
endif()

# The options whose FILE is a definition file (--def, --check-def, ...) are
# offered .def files: those whose long name ends in "def", with a short name
# given on the same definition line.
set(def_options "")
string(REGEX REPLACE "[][;]" " " help_lines "${help}") # as vorentix_help_options reads it
string(REPLACE "\n" ";" help_lines "${help_lines}")
foreach(line IN LISTS help_lines)
  if(line MATCHES "^ +(-[A-Za-z], )?(--[A-Za-z0-9-]*def) FILE( |$)")
    list(APPEND def_options "${CMAKE_MATCH_2}")
    if(CMAKE_MATCH_1)
      string(SUBSTRING "${CMAKE_MATCH_1}" 0 2 short)
      list(APPEND def_options "${short}")
    endif()
  endif()
endforeach()
list(SORT def_options)
if(NOT def_options)
  message(FATAL_ERROR "${CLI} --help lists no definition file option: has its layout changed?")
endif()

# The formats --format takes, as the program lists them when it refuses one.
execute_process(COMMAND "${CLI}" --format=? ERROR_VARIABLE refusal OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT refusal MATCHES "is not a format \\(([a-z, ]+)\\)")
  message(FATAL_ERROR "${CLI} --format=? did not list the formats (${status}): ${refusal}")
endif()
string(REPLACE "," " " formats "${CMAKE_MATCH_1}")
string(REGEX REPLACE " +" " " VORENTIX_FORMATS "${formats}")

list(JOIN options " " VORENTIX_OPTIONS)
list(JOIN def_options "|" VORENTIX_DEF_OPTIONS)
list(JOIN file_options "|" VORENTIX_FILE_OPTIONS)
list(JOIN value_options "|" VORENTIX_VALUE_OPTIONS)
list(JOIN dir_options "|" VORENTIX_DIR_OPTIONS)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
