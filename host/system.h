// The machine a run starts with: the "system" (console ROM and GROM, settings, drives from a
// folder's "tidata", or the bundled boot ROM) and the cartridge in it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/session.h"

struct machine;

// The bundled boot ROM (demo/boot.asm), built into the program.
extern const uint8_t bundled_boot_rom[];
extern const size_t bundled_boot_rom_size;

// The folder whose "tidata" is the user's own system: $XDG_CONFIG_HOME/zelk4, else
// $HOME/.config/zelk4 (no final '/'); empty when neither variable says.
std::string user_system_folder();

// Before the run: finds the system (--system DIR, else the user's folder when it holds a
// "tidata", else the bundled boot ROM) when a cartridge or --system is given, and reads the
// cartridge. False with the message and the exit status when it cannot.
bool prepare_system(const session_options& options, std::string& error, int& status);

// Loads the prepared system and cartridge into the machine, in the place of the working
// folder's "tidata" (which is what a run without a cartridge and --system loads).
void load_system(machine& m);

// A description of the system for log lines and the window ("the bundled boot ROM",
// or the folder).
std::string system_description();

// Reads the cartridge file at path and, when it can be read, starts the machine again with it
// in the same system: memory, devices and registers as at power-on, then the reset vector.
// False with the message when the file cannot be read; the machine is then untouched.
bool change_cartridge(machine& m, const std::string& path, std::string& error);
