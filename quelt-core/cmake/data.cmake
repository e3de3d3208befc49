# Embeds the built-in translation files (data/<id>.json) into quelt_core with .incbin.
# A text is embedded when its file exists; load order is fixed here. Editing a data file
# re-assembles the embedding object (OBJECT_DEPENDS), adding one re-runs CMake (glob).
enable_language(ASM)

set(QUELT_BUILTIN_ORDER kjv asv web bbe bsb lsv fbv)
file(GLOB QUELT_DATA_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/*.json)

set(QUELT_ASM "\t.section .rodata\n")
set(QUELT_INC "")
set(QUELT_DATA_DEPS "")
foreach(id ${QUELT_BUILTIN_ORDER})
  set(f ${CMAKE_CURRENT_SOURCE_DIR}/data/${id}.json)
  if(EXISTS ${f})
    string(APPEND QUELT_ASM
      "\t.balign 16\n\t.global quelt_data_${id}_begin\n\t.hidden quelt_data_${id}_begin\n"
      "quelt_data_${id}_begin:\n\t.incbin \"${f}\"\n"
      "\t.global quelt_data_${id}_end\n\t.hidden quelt_data_${id}_end\nquelt_data_${id}_end:\n"
      "\t.byte 0\n")
    string(APPEND QUELT_INC "QUELT_TEXT(${id})\n")
    list(APPEND QUELT_DATA_DEPS ${f})
  endif()
endforeach()
string(APPEND QUELT_ASM "\t.section .note.GNU-stack,\"\",@progbits\n")

set(QUELT_GEN ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${QUELT_GEN}/builtin_data.S CONTENT "${QUELT_ASM}")
file(CONFIGURE OUTPUT ${QUELT_GEN}/builtin_data.inc CONTENT "${QUELT_INC}")

target_sources(quelt_core PRIVATE ${QUELT_GEN}/builtin_data.S)
set_source_files_properties(${QUELT_GEN}/builtin_data.S PROPERTIES OBJECT_DEPENDS "${QUELT_DATA_DEPS}")
target_include_directories(quelt_core PRIVATE ${QUELT_GEN})
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/builtin.cpp PROPERTIES
  OBJECT_DEPENDS ${QUELT_GEN}/builtin_data.inc)

# The converted texts against what their sources hold (counts, known gaps, no markup left).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME quelt_check_bibles
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_bibles.py
                   ${CMAKE_CURRENT_SOURCE_DIR}/data)
  set_tests_properties(quelt_check_bibles PROPERTIES LABELS core)
endif()
