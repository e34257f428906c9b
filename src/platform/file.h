// The file layer. Input files are read whole into memory when they are
// opened, and the run works from those bytes (reads past the end yield zeros,
// in bytes.h); the work file is a new file of the run's own, written through a
// buffer and kept in memory as written; the bitmap is locked, reserved at its
// length and written by position. No file is mapped.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/file_identity.h"
#include "platform/memory.h"

namespace lev2bmp {

/// The identity of the file at path, following links; exists is false when
/// there is none.
FileIdentity IdentityOf(const std::string& path);

/// What shows that a file has been written since it was opened: its length
/// and the times of its last change of content and of status, in nanoseconds
/// where the system keeps them (on Windows: its length and last-write time).
struct FileStamp {
  int64_t size = 0;
  int64_t modified = 0;
  int64_t changed = 0;
  bool operator==(const FileStamp&) const = default;
};

/// Bytes held in memory under the name messages give them: a file's bytes as
/// read or written, in work memory, which comes in large pages where the
/// system has them (a few faults for megabytes, not one for each 4 KiB).
struct HeldBytes {
  std::string name;
  WorkMemory data;
  int64_t size = 0;
  int64_t capacity = 0;  // the bytes data has room for
};

/// A source over held bytes, valid while they are.
inline ByteSource SourceOf(const HeldBytes& held) {
  return ByteSource{held.name, held.data.get(), held.size};
}

/// Each system's own part of an open file: its descriptor or handle. Only
/// that system's file layer knows what it holds.
struct SystemFile;

/// Closes a system file.
struct SystemFileCloser {
  void operator()(SystemFile* file) const;
};

/// An open file of the run: an input read whole, the work file as written, or
/// the bitmap. Closed when it is destroyed; its bytes live on with whoever
/// shares them.
struct File {
  std::string name;  // as messages show it
  FileIdentity identity;
  FileStamp stamp;  // an input's, as it was read
  std::unique_ptr<SystemFile, SystemFileCloser> system;
  /// An input's bytes as read when it was opened, or the work file's as
  /// written; none for the bitmap. Held apart, so that they stay where they
  /// are when the file moves or hands them on.
  std::unique_ptr<const HeldBytes> bytes;

  bool IsOpen() const { return system != nullptr; }
  /// The bytes the file holds in memory; none when it holds none.
  ByteSource Source() const;
};

/// Closes the file and lets go of its bytes; nothing happens when it is not open.
void Close(File& file);

/// Opens path and reads it whole into memory; anything but a regular file
/// reads as empty. Its identity, length and times are taken before and after
/// the read: when they differ, or the read found another length, throws
/// RunError "<displayName> changed while it was read". Throws RunError naming
/// displayName when it cannot be opened or read, or is a directory.
File OpenInput(const std::string& path, const std::string& displayName);

/// The existence test: opens path like OpenInput, but returns a closed File
/// when there is no such file (a name too long to exist included) or its
/// length is 0. Throws RunError when it is present but cannot be read.
File OpenIfPresent(const std::string& path, const std::string& displayName);

/// The work file while it is written: a new file of this run's own, already
/// under its final name, written from start to end through a buffer.
struct AppendFile {
  File file;
  std::unique_ptr<HeldBytes> held;  // every byte appended, in order
  int64_t written = 0;              // bytes handed to the file so far
  PagesInProvision provision;       // of held's memory; ends before it goes
};

/// Creates a new file under a unique name beside name, then gives it name,
/// replacing what name held without opening it (a link there is replaced,
/// never followed, whatever it leads to). Throws RunError, before anything is
/// created, when name holds anything but a regular file or a symbolic link,
/// or a file that is one of known, or a link that the path of one of known
/// leads through (that input would be read from the work file); and when the
/// file cannot be created.
AppendFile CreateWorkFile(const std::string& name, std::span<const KnownFile> known);

/// Appends bytes; throws RunError naming the file when a write fails.
void Append(AppendFile& file, const uint8_t* bytes, int64_t n);

/// Makes room for size bytes in all, when the caller can tell how many will
/// come, so that they are held without being copied as they grow; only a
/// hint: more may come, or fewer. Throws std::bad_alloc when the memory
/// cannot be had.
void ExpectLength(AppendFile& file, int64_t size);

/// ExpectLength, where the memory's pages are provided on other threads
/// while the caller holds bytes in it from the start (Hold).
void ExpectLengthMeanwhile(AppendFile& file, int64_t size);

/// Whether n bytes more are held where the held bytes are now, without
/// moving them to larger memory.
bool HeldInPlace(const AppendFile& file, int64_t n);

/// Appends bytes to those held without writing them, which WriteHeldUpTo
/// does. Throws std::bad_alloc when the memory cannot be had.
void Hold(AppendFile& file, const uint8_t* bytes, int64_t n);

/// Writes the held bytes from where the last write ended up to end. It may
/// run on one thread while another holds bytes past end, as long as they are
/// held in place (HeldInPlace). Throws RunError naming the file when a write
/// fails.
void WriteHeldUpTo(AppendFile& file, int64_t end);

/// Writes what is buffered. The file stays open, and holds in memory exactly
/// the bytes written, which no other program's change to the file can reach.
/// Throws RunError naming the file when a write fails.
File FinishWriting(AppendFile&& file);

/// Deletes name when it still leads to the file of identity (another run may
/// have given the name to its own work file since). Throws RunError when the
/// deletion fails.
void RemoveIfStill(const std::string& name, const FileIdentity& identity);

/// Opens path, the bitmap, for reading and writing, creating it when absent
/// and changing no byte of it: it is then locked, reserved at its length
/// (ReserveOutput) and written by position. Throws RunError naming displayName when
/// it cannot be opened or is not a regular file, and "<displayName> is
/// read-only" when it exists but may not be written.
File OpenOutput(const std::string& path, const std::string& displayName);

/// Takes the exclusive lock that keeps other runs from drawing into the file
/// while this one does, waiting for it when wait is set. Returns false,
/// holding nothing, when another process holds it and wait is not set.
/// Throws RunError when locking fails otherwise.
bool LockOutput(File& file, bool wait);

/// Makes the file size bytes long with their disk reserved: a full disk is an
/// error here, before anything is drawn, and leaves the file no longer than it
/// was found. A file of any other length is emptied first, and then reads as
/// zero; one already size bytes long, as an earlier run left it, keeps its
/// bytes for the caller to write over, and its blocks and cached pages, which
/// emptying would free only to take them again. Throws RunError naming the
/// file on failure ("... No space left on device" for a full disk).
void ReserveOutput(File& file, int64_t size);

/// Writes n bytes at offset. Throws RunError naming the file when a write fails.
void WriteOutputAt(File& file, int64_t offset, const uint8_t* bytes, int64_t n);

/// Throws RunError "<name> was cut short by another program while it was
/// drawn" when the file is now shorter than length: a truncation between two
/// writes would otherwise lose what was written before it, silently.
void FailIfCutShort(const File& file, int64_t length);

/// Throws RunError as FailIfCutShort does when the file is shorter than
/// length, or when its first bytes are no longer start: it was cut and grown
/// back since start was written there. Throws RunError when the read fails.
void FailIfNotAsWritten(const File& file, int64_t length, std::span<const uint8_t> start);

}  // namespace lev2bmp
