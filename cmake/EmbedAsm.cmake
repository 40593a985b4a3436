# Assembling a TMS9900 source of the tree at build time and building its bytes into a target.
#
#   zelk4_embed_asm(TARGET <target> NAME <c_name> RANGE <from_hex> <to_hex>
#                   SOURCES <file.asm>... [PAD] [FONT <label>])
#
# Assembles the SOURCES (joined in order, paths relative to the calling CMakeLists.txt) with
# the project's assembler and adds a generated <c_name>.cpp to TARGET that defines
#   extern const uint8_t <c_name>[];   // the bytes from >from up to the last assembled byte
#   extern const size_t <c_name>_size; // (up to >to with PAD)
# Declare those two in a header of your own. Every assembled byte must lie in >from->to-1.
# FONT copies the built-in font (characters >20->7F, 768 bytes) in at <label>.
# Call it in the CMakeLists.txt that creates TARGET (CMake attaches the generating rule only
# to targets of the same folder). The sources are dependencies: editing one rebuilds.

# The tool: the assembler library and the font, never the core (whose generated sources need
# the tool first).
add_executable(asm_embed ${CMAKE_CURRENT_LIST_DIR}/../tools/embed/asm_embed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../debug/font.cpp)
target_include_directories(asm_embed PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(asm_embed PRIVATE zelk4asm)

function(zelk4_embed_asm)
  cmake_parse_arguments(E "PAD" "TARGET;NAME;FONT" "RANGE;SOURCES" ${ARGN})
  if(NOT E_TARGET OR NOT E_NAME OR NOT E_SOURCES)
    message(FATAL_ERROR "zelk4_embed_asm: TARGET, NAME and SOURCES are required")
  endif()
  list(LENGTH E_RANGE range_length)
  if(NOT range_length EQUAL 2)
    message(FATAL_ERROR "zelk4_embed_asm: RANGE takes two hexadecimal addresses")
  endif()
  list(GET E_RANGE 0 from)
  list(GET E_RANGE 1 to)
  set(sources)
  foreach(s ${E_SOURCES})
    get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${abs})
  endforeach()
  set(options)
  if(E_PAD)
    list(APPEND options --pad)
  endif()
  if(E_FONT)
    list(APPEND options --font ${E_FONT})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${E_NAME}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/embedded
    COMMAND asm_embed ${out} ${E_NAME} ${from} ${to} ${options} ${sources}
    DEPENDS asm_embed ${sources}
    COMMENT "Assembling ${E_NAME}")
  target_sources(${E_TARGET} PRIVATE ${out})
endfunction()
