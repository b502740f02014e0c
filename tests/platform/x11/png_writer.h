// Writes an RGB image as a PNG file, with no library: the screenshots the tests leave in the
// build folder for a person to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace x11test {

// pixels: width * height values 0xRRGGBB, rows from the top. False when the file cannot be written.
bool WritePng(const std::string &path, int width, int height, const std::vector<uint32_t> &pixels);

} // namespace x11test
