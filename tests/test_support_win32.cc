// The test support's Windows part. Names are UTF-8 in the tests; here they
// reach the wide (UTF-16) calls, with conversions of the tests' own, apart
// from the program's.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "test_support.h"
#include "test_support_system.h"

namespace lev2bmp::testing {
namespace {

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

}  // namespace

namespace native {

// What the streams of the standard library open: a path of UTF-16.
std::filesystem::path StreamPath(const std::string& path) {
  return std::filesystem::path(Wide(path));
}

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

}  // namespace native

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
  result.out = native::ReadAll(outPath);
  result.err = native::ReadAll(errPath);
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

}  // namespace lev2bmp::testing
