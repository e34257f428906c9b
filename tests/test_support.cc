#include "test_support.h"

#include "level_writer.h"

#ifdef _WIN32
#include <windows.h>

#include <psapi.h>

#include <filesystem>
#else
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Names are UTF-8 on every system. On Windows they reach the wide (UTF-16)
// calls, with conversions of the tests' own, apart from the program's.
namespace lev2bmp::testing {
namespace {

#ifdef _WIN32

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                      nullptr, nullptr);
  return text;
}

// What the streams of the standard library open: a path of UTF-16.
std::filesystem::path StreamPath(const std::string& path) {
  return std::filesystem::path(Wide(path));
}

// The absolute form of path, on the current drive when it names none (a path
// such as /build/lev2bmp.exe that CMake gives a build made under Wine).
std::string FullPath(const std::string& path) {
  std::wstring wide = Wide(path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return Narrow(full);
}

void RemoveTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileW(path.c_str());
    return;
  }
  // A link to a directory is removed as itself, never entered.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
  }
  RemoveDirectoryW(path.c_str());
}

// A command line that the C runtime and CommandLineToArgvW split back into
// exactly these arguments.
std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote, and the quote itself, are escaped.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

HANDLE OpenInheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct ExitAndMemory {
  int exitStatus = -1;
  long peakKilobytes = 0;
  std::string failure;  // why there is no exit status, for the test's message
};

// Runs binary with args in dir (the current directory when dir is empty),
// with the standard streams given; a null input is no standard input at all.
ExitAndMemory Spawn(const std::string& binary, const std::string& dir,
                    const std::vector<std::string>& args, HANDLE in, HANDLE out, HANDLE err) {
  std::wstring commandLine = QuotedArgument(Wide(binary));
  for (const std::string& arg : args) commandLine += L" " + QuotedArgument(Wide(arg));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  std::wstring wideDir = Wide(dir);
  // No console at all: the streams are the handles given, never a terminal.
  // Wine, busy with many tests at once, now and then fails to start a process
  // with ERROR_INTERNAL_ERROR; nothing has started then, so it is tried again.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(Wide(binary).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       DETACHED_PROCESS, nullptr, dir.empty() ? nullptr : wideDir.c_str(), &startup,
                       &process)) {
      break;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == 5) {
      ExitAndMemory none;
      none.failure = "cannot start " + binary + ": error " + std::to_string(error);
      return none;
    }
    Sleep(50);
  }
  // The peak is read while the process runs too: Wine forgets the counters
  // of a process that has ended.
  SIZE_T peak = 0;
  for (bool ended = false; !ended;) {
    ended = WaitForSingleObject(process.hProcess, 2) != WAIT_TIMEOUT;
    PROCESS_MEMORY_COUNTERS memory = {};
    if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory)) {
      peak = std::max(peak, memory.PeakWorkingSetSize);
    }
  }
  ExitAndMemory result;
  result.peakKilobytes = static_cast<long>(peak / 1024);
  DWORD code = 0;
  // An exception that ended the process shows as its status code (0xC...).
  if (GetExitCodeProcess(process.hProcess, &code) && code < 0xC0000000u) {
    result.exitStatus = static_cast<int>(code);
  } else {
    result.failure = "ended by exception " + std::to_string(code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

// Resolved when the tests start, before any test changes the current directory.
const std::string Lev2bmpFullPath = FullPath(LEV2BMP_BINARY);

#else

const std::string& StreamPath(const std::string& path) { return path; }

void RemoveTree(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    chmod(path.c_str(), 0700);
    if (DIR* dir = opendir(path.c_str())) {
      while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        RemoveTree(path + "/" + name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

#endif

std::string ReadAll(const std::string& path) {
  std::ifstream in(StreamPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

#ifdef _WIN32

void SnapshotInto(const std::string& root, const std::string& relative,
                  std::map<std::string, Bytes>& files) {
  std::string full = relative.empty() ? root : root + "/" + relative;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(Wide(full + "/*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = Narrow(entry.cFileName);
    if (name == "." || name == "..") continue;
    std::string child = relative.empty() ? name : relative + "/" + name;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      files[child + " (not a regular file)"] = {};
    } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      SnapshotInto(root, child, files);
    } else {
      files[child] = ReadFileBytes(root + "/" + child).value_or(Bytes{});
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

#else

void SnapshotInto(const std::string& root, const std::string& relative,
                  std::map<std::string, Bytes>& files) {
  std::string full = relative.empty() ? root : root + "/" + relative;
  DIR* dir = opendir(full.c_str());
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string child = relative.empty() ? name : relative + "/" + name;
    struct stat status;
    if (lstat((root + "/" + child).c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      SnapshotInto(root, child, files);
    } else if (S_ISREG(status.st_mode)) {
      files[child] = ReadFileBytes(root + "/" + child).value_or(Bytes{});
    } else {
      files[child + " (not a regular file)"] = {};
    }
  }
  closedir(dir);
}

#endif

}  // namespace

#ifdef _WIN32

ScopedTempDir::ScopedTempDir() {
  wchar_t base[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned long long unique =
        GetTickCount64() * 1000003ull + GetCurrentProcessId() * 7919ull + ++counter;
    std::wstring candidate = std::wstring(base, n) + L"lev2bmp-test-" + std::to_wstring(unique);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path = Narrow(candidate);
      // One separator throughout, as Path() joins names.
      for (char& c : path) c = c == '\\' ? '/' : c;
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temporary directory");
}

ScopedTempDir::~ScopedTempDir() { RemoveTree(Wide(path)); }

std::string Lev2bmpPath() { return Lev2bmpFullPath; }

ProgramResult RunLev2bmpWith(const std::string& dir, const std::vector<std::string>& args,
                             const RunOptions& options) {
  if (options.fileSizeLimit >= 0 || options.unprivileged) {
    throw std::invalid_argument("a file-size limit and another user are POSIX-only run options");
  }
  // Output goes to files beside the run's directory, so that the run's own
  // directory holds only what the program left there.
  ScopedTempDir io;
  std::string inPath = io.Path("in"), outPath = io.Path("out"), errPath = io.Path("err");
  if (options.input) WriteFileBytes(inPath, Bytes(options.input->begin(), options.input->end()));
  HANDLE in = OpenInheritable(options.input ? Wide(inPath) : L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = OpenInheritable(Wide(outPath), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = OpenInheritable(Wide(errPath), GENERIC_WRITE, CREATE_ALWAYS);
  ExitAndMemory run = Spawn(Lev2bmpPath(), dir, args, options.closeInput ? nullptr : in, out, err);
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  ProgramResult result;
  result.exitStatus = run.exitStatus;
  result.peakKilobytes = run.peakKilobytes;
  result.out = ReadAll(outPath);
  result.err = ReadAll(errPath);
  if (!run.failure.empty()) result.err += "[" + run.failure + "]";
  return result;
}

int RunTool(const std::string& binary, const std::vector<std::string>& args) {
  return Spawn(FullPath(binary), "", args, GetStdHandle(STD_INPUT_HANDLE),
               GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE))
      .exitStatus;
}

// Windows has no user whom file modes bind and root does not: the tests that
// need one are left out of the Windows build.
bool UnprivilegedRunsWork() { return false; }

#else

ScopedTempDir::ScopedTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lev2bmp-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

ScopedTempDir::~ScopedTempDir() { RemoveTree(path); }

std::string Lev2bmpPath() { return LEV2BMP_BINARY; }

ProgramResult RunLev2bmpWith(const std::string& dir, const std::vector<std::string>& args,
                             const RunOptions& options) {
  const std::optional<std::string>& input = options.input;
  // Output goes to files beside the run's directory, so that the run's own
  // directory holds only what the program left there.
  ScopedTempDir io;
  std::string inPath = io.Path("in"), outPath = io.Path("out"), errPath = io.Path("err");
  {
    std::ofstream in(inPath, std::ios::binary);
    if (input) in << *input;
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open(input ? inPath.c_str() : "/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    if (options.closeInput) close(0);
    if (options.unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0) _exit(126);
    }
    if (options.fileSizeLimit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                             static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    dup2(out, 1);
    dup2(err, 2);
    ExecProgram(Lev2bmpPath(), args);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  ProgramResult result;
  result.peakKilobytes = usage.ru_maxrss;
  result.out = ReadAll(outPath);
  result.err = ReadAll(errPath);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void ExecProgram(const std::string& binary, const std::vector<std::string>& args) {
  std::string name = binary;
  std::vector<std::string> copies = args;
  std::vector<char*> argv = {name.data()};
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(name.c_str(), argv.data());
  _exit(127);
}

int RunTool(const std::string& binary, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) ExecProgram(binary, args);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool UnprivilegedRunsWork() {
  if (geteuid() != 0) return true;
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0) _exit(1);
    _exit(access(Lev2bmpPath().c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#endif

ProgramResult RunLev2bmp(const std::string& dir, const std::vector<std::string>& args,
                         const std::optional<std::string>& input) {
  RunOptions options;
  options.input = input;
  return RunLev2bmpWith(dir, args, options);
}

std::optional<Bytes> ReadFileBytes(const std::string& path) {
  std::ifstream in(StreamPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(StreamPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

#ifdef _WIN32

void MakeDirectory(const std::string& path) {
  if (!CreateDirectoryW(Wide(path).c_str(), nullptr))
    throw std::runtime_error("cannot create " + path);
}

void RemovePath(const std::string& path) { DeleteFileW(Wide(path).c_str()); }

long long DiskSize(const std::string& path) {
  ULARGE_INTEGER total;
  if (!GetDiskFreeSpaceExW(Wide(path).c_str(), nullptr, &total, nullptr)) return -1;
  return static_cast<long long>(total.QuadPart);
}

bool MakeHardLink(const std::string& existing, const std::string& path) {
  return CreateHardLinkW(Wide(path).c_str(), Wide(existing).c_str(), nullptr) != 0;
}

bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

#else

void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("cannot create " + path);
}

void RemovePath(const std::string& path) { unlink(path.c_str()); }

long long DiskSize(const std::string& path) {
  struct statvfs disk;
  if (statvfs(path.c_str(), &disk) != 0) return -1;
  return static_cast<long long>(disk.f_blocks) * static_cast<long long>(disk.f_frsize);
}

bool MakeHardLink(const std::string& existing, const std::string& path) {
  return link(existing.c_str(), path.c_str()) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

#endif

std::map<std::string, Bytes> Snapshot(const std::string& dir) {
  std::map<std::string, Bytes> files;
  SnapshotInto(dir, "", files);
  return files;
}

std::set<std::string> Names(const std::map<std::string, Bytes>& files) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) names.insert(name);
  return names;
}

std::map<std::string, Bytes> SeededLevelFiles(const std::string& levelName, int seed, int width,
                                              int height, int tileCount) {
  writer::LevelMap map = writer::BlankMap(width, height);
  for (size_t i = 0; i < map.tiles.size(); ++i) {
    map.tiles[i] = static_cast<int16_t>((i * 7 + static_cast<size_t>(seed) * 13) %
                                        static_cast<size_t>(tileCount + 1));
  }
  for (size_t i = 0; i < map.sprites.size(); i += 5) map.sprites[i] = static_cast<int16_t>(1 + (i + seed) % 3);
  std::vector<writer::Tile> tiles(static_cast<size_t>(tileCount) + 1);
  for (size_t t = 0; t < tiles.size(); ++t) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        tiles[t].pixels[y][x] = static_cast<uint8_t>((t + static_cast<size_t>(seed) + x * y) % 16);
      }
    }
  }
  std::vector<writer::Sprite> sprites(71);
  for (int s : {0, 48, 60, 70}) sprites[s] = writer::BlankSprite(2, 12, static_cast<uint8_t>(s % 16));
  writer::GraphicsSet set = writer::BuildGraphics(tiles, static_cast<int16_t>(tileCount), sprites);
  const std::string suffix = levelName.substr(levelName.size() - 3);
  return {{levelName, writer::LevelFileBytes(map)},
          {"EGAHEAD." + suffix, set.header},
          {"EGALATCH." + suffix, set.latch},
          {"EGASPRIT." + suffix, set.sprite}};
}

}  // namespace lev2bmp::testing
