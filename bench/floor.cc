// floor WORK BITMAP PROGRESS: the least a conversion must do, for the
// benchmark to measure lev2bmp against. It writes TEMP.000 of WORK bytes and
// deletes it, reserves LEVEL.BMP at BITMAP bytes and writes them in 1 MiB
// pieces from one buffer that stays in the cache, and prints PROGRESS bytes
// of lines on standard output. Linked statically, so that it starts as fast
// as a program can.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void WriteAll(int fd, const char* bytes, long long n, long long offset) {
  while (n > 0) {
    ssize_t written = offset < 0 ? write(fd, bytes, static_cast<size_t>(n))
                                 : pwrite(fd, bytes, static_cast<size_t>(n), offset);
    if (written <= 0) {
      std::perror("floor: write");
      std::exit(1);
    }
    bytes += written;
    n -= written;
    if (offset >= 0) offset += written;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor WORK BITMAP PROGRESS\n");
    return 2;
  }
  const long long work = std::atoll(argv[1]), bitmap = std::atoll(argv[2]),
                  progress = std::atoll(argv[3]);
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

  fd = open("LEVEL.BMP", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  if (bitmap > 0 && posix_fallocate(fd, 0, bitmap) != 0) return 1;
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
