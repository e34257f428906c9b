// The fuzzer's input format, shared by the fuzz target and the seed tool: one
// byte of choices, three little-endian 32-bit lengths, then the level file,
// the graphics header and the latch file of those lengths, and the sprite file
// as the rest. Lengths beyond the input are cut to what remains.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lev2bmp::fuzzing {

struct FuzzFiles {
  char lastCharacter = '1';  // of the level name: chooses the sprite list
  int missing = -1;          // 0 to 3: that file is not written; -1: all are
  std::vector<uint8_t> level, header, latch, sprite;
};

FuzzFiles SplitInput(const uint8_t* data, size_t size);
std::vector<uint8_t> JoinInput(const FuzzFiles& files);

}  // namespace lev2bmp::fuzzing
