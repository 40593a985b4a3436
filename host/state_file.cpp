#include "host/state_file.h"

#include <vector>

#include "core/machine.h"
#include "core/state.h"
#include "host/log.h"

namespace {
// A state holds video and CPU memory (about 330 KiB) and the disk's open files, each of which
// may hold up to 65,535 sectors (16 MiB); with the 16 files that can be open, a state stays
// below this. A bigger file is none of ours and is not read into memory.
constexpr size_t MAX_STATE_BYTES = 320u << 20;
}  // namespace

file_status state_file_save(machine& m, const std::string& path) {
  std::vector<uint8_t> bytes = save_state(m);
  file_status written = write_file(path, bytes.data(), bytes.size());
  if (written) log_format("Saved state to %s", path.c_str());
  return written;
}

file_status state_file_load(machine& m, const std::string& path) {
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  file_status status = regular_file_size(path, size);
  if (status && size > MAX_STATE_BYTES) status = file_status::failure(path, "too large for a Zelk4 save state");
  if (status) status = read_file(path, MAX_STATE_BYTES, bytes);
  std::string reason;
  if (status && !load_state(m, bytes, reason)) status = file_status::failure(path, reason);
  if (status) log_format("Loaded state from %s", path.c_str());
  return status;
}
