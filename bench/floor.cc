// floor WORK BITMAP PROGRESS INPUT...: the least a conversion must do, for the
// benchmark to measure lev2bmp against. It reads each INPUT once, whole, into
// memory; writes TEMP.000 of WORK bytes and deletes it; opens LEVEL.BMP
// without emptying it, gives it BITMAP bytes as the converter does (a file of
// that length already is kept as it is, any other emptied and reserved anew)
// and writes them over in place in 1 MiB pieces from one buffer that stays in
// the cache; and prints PROGRESS bytes of lines on standard output. Linked
// statically, so that it starts as fast as a program can.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

void WriteAll(int fd, const char* bytes, long long n, long long offset) {
  while (n > 0) {
    ssize_t written = offset < 0 ? write(fd, bytes, static_cast<size_t>(n))
                                 : pwrite(fd, bytes, static_cast<size_t>(n), offset);
    if (written <= 0) Die("floor: write");
    bytes += written;
    n -= written;
    if (offset >= 0) offset += written;
  }
}

struct Input {
  std::unique_ptr<char[]> bytes;  // not cleared first: the read sets them all
  size_t size = 0;
};

// The whole of the file at path, read once.
Input ReadWhole(const char* path) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) Die(path);
  struct stat status {};
  if (fstat(fd, &status) != 0) Die(path);
  Input input{std::unique_ptr<char[]>(new char[static_cast<size_t>(status.st_size)]),
              static_cast<size_t>(status.st_size)};
  size_t done = 0;
  while (done < input.size) {
    const ssize_t got = read(fd, input.bytes.get() + done, input.size - done);
    if (got <= 0) Die(path);
    done += static_cast<size_t>(got);
  }
  close(fd);
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: floor WORK BITMAP PROGRESS INPUT...\n");
    return 2;
  }
  const long long work = std::atoll(argv[1]), bitmap = std::atoll(argv[2]),
                  progress = std::atoll(argv[3]);
  // Held to the end, as the converter holds its inputs.
  std::vector<Input> inputs;
  for (int i = 4; i < argc; ++i) inputs.push_back(ReadWhole(argv[i]));

  constexpr long long Piece = 1 << 20;
  std::vector<char> buffer(Piece, 0);

  int fd = open("TEMP.000", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  WriteAll(fd, buffer.data(), std::min(work, Piece), -1);
  for (long long done = Piece; done < work; done += Piece) {
    WriteAll(fd, buffer.data(), std::min(work - done, Piece), -1);
  }
  close(fd);
  unlink("TEMP.000");

  fd = open("LEVEL.BMP", O_RDWR | O_CREAT, 0644);
  if (fd < 0) return 1;
  struct stat status {};
  if (fstat(fd, &status) != 0) return 1;
  if (status.st_size != bitmap) {
    if (ftruncate(fd, 0) != 0) return 1;
    if (bitmap > 0 && posix_fallocate(fd, 0, bitmap) != 0) return 1;
  }
  for (long long at = 0; at < bitmap; at += Piece) {
    WriteAll(fd, buffer.data(), std::min(bitmap - at, Piece), at);
  }
  close(fd);

  // Progress text in lines of about the converter's length, through one buffer.
  std::vector<char> text(64 * 1024, 'x');
  for (size_t i = 40; i < text.size(); i += 41) text[i] = '\n';
  for (long long done = 0; done < progress;) {
    const long long n = std::min<long long>(progress - done, static_cast<long long>(text.size()));
    WriteAll(1, text.data(), n, -1);
    done += n;
  }
  return 0;
}
