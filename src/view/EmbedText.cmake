# Writes OUTPUT, a C++ fragment that defines, for each pair NAME=FILE of the list TEXTS, an array
# `const char NAME[]` holding the bytes of FILE followed by a 0, as string literals of hex escapes
# (any byte, a quote or a non-ASCII one alike, passes unchanged). The viewer's page carries its
# style sheet and script inline, so they are built into the executable from their own files.
#
# Run as: cmake -DOUTPUT=out.inc "-DTEXTS=kStyleText=a.css;kScriptText=b.js" -P EmbedText.cmake
if(NOT OUTPUT OR NOT TEXTS)
  message(FATAL_ERROR "EmbedText.cmake needs OUTPUT and TEXTS")
endif()

set(line_of_bytes "")
foreach(k RANGE 1 32)
  string(APPEND line_of_bytes "\\\\x..")
endforeach()
set(line_of_bytes "(${line_of_bytes})")

set(fragment "// Written by EmbedText.cmake from the files named below; edit those, not this.\n")
foreach(pair IN LISTS TEXTS)
  string(FIND "${pair}" "=" split)
  string(SUBSTRING "${pair}" 0 ${split} name)
  math(EXPR start "${split} + 1")
  string(SUBSTRING "${pair}" ${start} -1 file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "EmbedText.cmake: ${file} does not exist")
  endif()
  file(READ "${file}" hex HEX)
  # Thirty-two bytes a line, each line one literal; the compiler joins them.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REGEX REPLACE "${line_of_bytes}" "  \"\\1\"\n" escaped "${escaped}")
  string(REGEX REPLACE "\n([^\n]+)$" "\n  \"\\1\"" escaped "\n${escaped}")
  if(hex STREQUAL "")
    set(escaped " \"\"")
  endif()
  get_filename_component(shown "${file}" NAME)
  string(APPEND fragment "// ${shown}\nconst char ${name}[] =${escaped};\n")
endforeach()

# Only a changed fragment is written, so that an unchanged page recompiles nothing.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL fragment)
  file(WRITE "${OUTPUT}" "${fragment}")
endif()
