/*
 * Turns one fuzzer input into the four files of a run and back. SplitInput accepts any bytes, down
 * to none at all, and JoinInput writes the layout that SplitInput takes apart, so a change to one
 * needs the matching change in the other.
 */
#include "fuzz_input.h"

#include <algorithm>

namespace lev2bmp::fuzzing {
namespace {

constexpr char LastCharacters[] = {'1', '2', '3', 'X'};

}  // namespace

FuzzFiles SplitInput(const uint8_t* data, size_t size) {
  FuzzFiles files;
  size_t at = 0;
  uint8_t choices = size > 0 ? data[at++] : 0;
  files.lastCharacter = LastCharacters[choices & 3];
  // Bits 2 to 4 of the choices: 0 to 3 pick the file left out, 4 to 7 leave out none.
  files.missing = (choices >> 2) % 8 < 4 ? static_cast<int>((choices >> 2) % 8) : -1;
  auto length = [&] {
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k) n |= static_cast<uint32_t>(at < size ? data[at++] : 0) << (8 * k);
    return n;
  };
  // Braces evaluate the calls from left to right, so the lengths are read in file order.
  uint32_t lengths[3] = {length(), length(), length()};
  std::vector<uint8_t>* parts[3] = {&files.level, &files.header, &files.latch};
  for (int i = 0; i < 3; ++i) {
    // at never passes size, so the subtraction cannot wrap.
    size_t take = std::min<size_t>(lengths[i], size - at);
    parts[i]->assign(data + at, data + at + take);
    at += take;
  }
  files.sprite.assign(data + at, data + size);
  return files;
}

std::vector<uint8_t> JoinInput(const FuzzFiles& files) {
  std::vector<uint8_t> out;
  int character = 0;
  for (int i = 0; i < 4; ++i) {
    if (LastCharacters[i] == files.lastCharacter) character = i;
  }
  int missing = files.missing < 0 ? 4 : files.missing;
  // For 'X' with nothing missing this is 3 | 4 << 2 = 19, which splits back into 3 and 4.
  out.push_back(static_cast<uint8_t>(character | missing << 2));
  for (const std::vector<uint8_t>* part : {&files.level, &files.header, &files.latch}) {
    uint32_t n = static_cast<uint32_t>(part->size());
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(n >> (8 * k)));
  }
  for (const std::vector<uint8_t>* part :
       {&files.level, &files.header, &files.latch, &files.sprite}) {
    out.insert(out.end(), part->begin(), part->end());
  }
  return out;
}

}  // namespace lev2bmp::fuzzing
