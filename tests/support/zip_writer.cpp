/*
 * Writes zip archives through libzip and builds the layout XML text that can go into one as a
 * member. write_zip queues the members first, and zip_close does the actual writing. A failed
 * ASSERT leaves write_zip at once, but the calling test runs on.
 */
#include "support/zip_writer.h"

#include <gtest/gtest.h>
#include <zip.h>

void write_zip(const std::filesystem::path& path, const std::vector<zip_member>& members) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(z, nullptr) << "zip_open " << code;
  for (const auto& m : members) {
    // The final 0 tells libzip not to free the buffer: the bytes still belong to members.
    zip_source_t* src = zip_source_buffer(z, m.bytes.data(), m.bytes.size(), 0);
    ASSERT_NE(src, nullptr);
    // With ZIP_FL_OVERWRITE, a later member replaces an earlier one of the same name.
    zip_int64_t index = zip_file_add(z, m.name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(z);
    if (m.stored) zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The buffers are read here, while members still holds them.
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

std::string rpk_layout(const std::string& pcb_type,
                       const std::vector<std::pair<std::string, std::string>>& roms,
                       const std::vector<std::pair<std::string, std::string>>& sockets) {
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<romset version=\"1.0\">\n  <resources>\n";
  for (const auto& [id, file] : roms) x += "    <rom id=\"" + id + "\" file=\"" + file + "\"/>\n";
  x += "  </resources>\n  <configuration>\n    <pcb type=\"" + pcb_type + "\">\n";
  for (const auto& [id, uses] : sockets)
    x += "      <socket id=\"" + id + "\" uses=\"" + uses + "\"/>\n";
  x += "    </pcb>\n  </configuration>\n</romset>\n";
  return x;
}
