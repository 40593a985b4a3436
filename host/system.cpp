/*
 * Decides which system and cartridge a run starts with and puts them into the machine.
 * prepare_system checks the options and records the choice in setup without touching a machine;
 * load_system carries the choice out, so it has to come later. change_cartridge replaces the
 * cartridge part of the choice, resets the machine and goes through load_system again.
 */
#include "host/system.h"

#include <cstring>
#include <filesystem>

#include "core/cartridge.h"
#include "core/cartridge_file.h"
#include "core/config.h"
#include "core/machine.h"
#include "core/log.h"
#include "host/settings.h"
#include "sound/sound.h"
#include "video/vdp.h"

namespace fs = std::filesystem;

namespace {
// What this run loads at start-up and again when the cartridge is changed.
struct system_setup {
  bool bundled = false;       // the bundled boot ROM, no "tidata"
  config_source source;       // otherwise this "tidata"
  bool has_cartridge = false;
  cartridge_image cartridge;
};
system_setup setup;

// With the error_code overload, a folder that can't be examined counts as having no "tidata"
// instead of throwing.
bool has_tidata(const std::string& folder) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(folder) / "tidata", ec);
}

void load_bundled_boot_rom(machine& m) {
  log_format(m, "Loading the bundled boot ROM to CPU ROM at >0, length >%zx", bundled_boot_rom_size);
  std::memcpy(m.mem.cpu_mem, bundled_boot_rom, bundled_boot_rom_size);
  std::memset(m.mem.rom_protect, 1, bundled_boot_rom_size);
}
}  // namespace

std::string user_system_folder() {
  // The folder of the settings file.
  std::string settings = settings_path();
  return settings.empty() ? settings : fs::path(settings).parent_path().string();
}

bool prepare_system(const session_options& o, std::string& error, int& status) {
  setup = system_setup{};
  if (o.cartridge.empty() && o.system.empty()) return true;  // the working folder's "tidata"
  // Covers the --system failures; a cartridge failure replaces it with r.status. Success leaves
  // the 2 in place, so status means something only when false is returned.
  status = 2;
  if (!o.system.empty()) {
    std::error_code ec;
    if (!fs::is_directory(o.system, ec)) {
      error = "--system " + o.system + ": no such folder";
      return false;
    }
    if (!has_tidata(o.system)) {
      error = "--system " + o.system + ": the folder holds no \"tidata\"";
      return false;
    }
    setup.source.folder = o.system;
  } else {
    // Reached only with a cartridge and no --system.
    std::string user = user_system_folder();
    if (!user.empty() && has_tidata(user))
      setup.source.folder = user;
    else
      setup.bundled = true;
  }
  if (o.cartridge.empty()) return true;
  setup.source.skip_cartridge = true;
  cartridge_read_result r = read_cartridge(o.cartridge, setup.cartridge);
  if (!r.ok) {
    error = r.message;
    status = r.status;
    // Drops the system chosen above, so a failed call leaves no half-made choice.
    setup = system_setup{};
    return false;
  }
  setup.has_cartridge = true;
  return true;
}

std::string system_description() {
  if (setup.bundled) return "the bundled boot ROM";
  return setup.source.folder.empty() ? "the working folder" : setup.source.folder;
}

void load_system(machine& m) {
  if (setup.bundled)
    load_bundled_boot_rom(m);
  else
    load_configuration(m, setup.source);
  // The cartridge goes in on top of the loaded system, and not at all once halt_message is set.
  if (setup.has_cartridge && !m.run.halt_message) cartridge_insert(m, setup.cartridge);
}

bool change_cartridge(machine& m, const std::string& path, std::string& error) {
  // Read into a local image first, so a bad file returns with setup and the machine as they were.
  cartridge_image image;
  cartridge_read_result r = read_cartridge(path, image);
  if (!r.ok) {
    error = r.message;
    return false;
  }
  log_format(m, "Changing the cartridge to %s", path.c_str());
  setup.cartridge = std::move(image);
  setup.has_cartridge = true;
  setup.source.skip_cartridge = true;
  // The console as at power-on, with its sound chip quiet (the mixer keeps playing).
  machine_power_on(m);
  config_defaults(m);
  for (uint8_t quiet : {0x9F, 0xBF, 0xDF, 0xFF}) sound_write_byte(m, quiet);
  load_system(m);
  reset_palette(m, true);
  m.pacing.redraw_needed = 1;
  // Has to follow load_system, which may change the two words read here.
  m.cpu.wp = read_cpu_word(m, 0x0000);
  m.cpu.pc = read_cpu_word(m, 0x0002);
  return true;
}
