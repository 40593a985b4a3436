// Test programs written in TMS9900 assembler: assemble them, load them into the machine, or
// write them out as a ROM set for a headless run of zelk4.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "debug/assembler.h"
#include "support/machine_fixture.h"

// Assembles source; on errors, fails the current test with them (as "program:LINE: message").
asm_output assemble_or_fail(const std::string& source);

// Copies every assembled byte into cpu_mem, as the CPU sees its address (scratchpad bytes at
// 0x8000-0x83FF land in the one scratchpad copy). Protection and devices are bypassed.
void load_program(const asm_output& out);

// Writes the bytes from address from up to, not including, to as image files and a "tidata"
// with a C line for each (split in 0x8000-byte pieces, since a line holds a 16-bit length),
// followed by extra_tidata_lines. Returns the folder, ready for run_zelk4({..., dir}).
std::string write_rom_set(const temp_dir& dir, const asm_output& out, uint32_t from, uint32_t to,
                          const std::string& extra_tidata_lines = "");

// The tidata image line "L AAAA LLLL name" for an image of length bytes at address.
std::string image_line(char letter, uint16_t address, uint16_t length, const std::string& name);
