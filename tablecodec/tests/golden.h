// Reads the committed golden vectors (hex text) from the source tree.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<uint8_t> read_golden(const std::string& name) {
  const char* src = std::getenv("DRAVIX_SOURCE_DIR");
  std::ifstream in(std::string(src ? src : ".") + "/tablecodec/tests/golden/" + name);
  std::vector<uint8_t> out;
  std::string word;
  while (in >> word) out.push_back(uint8_t(std::stoul(word, nullptr, 16)));
  return out;
}
