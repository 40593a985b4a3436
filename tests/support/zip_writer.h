// Zip archives for tests, written with libzip.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct zip_member {
  std::string name;
  std::string bytes;
  bool stored = false;  // no compression: the bytes appear as they are in the archive
};

// Writes an archive of the members at path; fails the test when libzip cannot.
void write_zip(const std::filesystem::path& path, const std::vector<zip_member>& members);

// A layout.xml with the given pcb type, resources (id, file) and sockets (id, uses).
std::string rpk_layout(const std::string& pcb_type,
                       const std::vector<std::pair<std::string, std::string>>& roms,
                       const std::vector<std::pair<std::string, std::string>>& sockets);
