# Writes a text file into a C++ header as one raw string constant, so the
# page scripts stay readable files in the source tree.
#   cmake -DINPUT=<file> -DOUTPUT=<header> -DNAME=<identifier> -P EmbedText.cmake
file(READ "${INPUT}" _text)
set(_delimiter "kova_text")
string(FIND "${_text}" ")${_delimiter}\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )${_delimiter}\"")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by cmake/EmbedText.cmake. Do not edit.\n"
  "#pragma once\n#include <string_view>\n\n"
  "namespace kova::page_scripts {\n"
  "inline constexpr std::string_view ${NAME} = R\"${_delimiter}(${_text})${_delimiter}\";\n"
  "}  // namespace kova::page_scripts\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
