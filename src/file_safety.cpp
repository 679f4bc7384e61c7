/*
 * Carries the file checks behind every stage's opens, once for Windows and once for POSIX, plus
 * the in-memory content check. Each open refuses a file by its kind, size or identity before any
 * byte moves, returning one of the shared messages below and leaving *file null on failure. An
 * output is created or opened without truncation and emptied only after its checks pass.
 * check_output_path makes the same refusals without opening anything. add_to_content_check lets a
 * stage fold bytes in piece by piece.
 */
#include "file_safety.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kodrik {

namespace {

stage_result cannot_open(const char* path) { return stage_failure("Can't open %s file.\n", path); }
stage_result is_a_link(const char* path) {
  return stage_failure("%s is a link: not written.\n", path);
}
stage_result not_regular_output(const char* path) {
  return stage_failure("%s is not a regular file: not written.\n", path);
}
stage_result would_overwrite(const char* input_path) {
  return stage_failure("%s would be overwritten by its own output.\n", input_path);
}

// Checks an open input's kind and size; closes nothing.
stage_result check_input(const char* path, bool regular, long long size) {
  // A file of exactly input_size_limit bytes is still accepted; one byte more is refused.
  if (!regular) return stage_failure("%s is not a regular file: not read.\n", path);
  if (size > input_size_limit) return stage_failure("%s is over 64 MB: not read.\n", path);
  return stage_done();
}

#ifdef _WIN32

// Windows has no inode (MinGW's st_ino is always 0): a file is known by the
// volume serial and file index of a handle open on it.
struct file_identity {
  DWORD volume;
  DWORD index_high;
  DWORD index_low;
};

bool identity_of_handle(HANDLE handle, file_identity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  // The volume serial and the two index halves together name one file on one volume.
  if (GetFileInformationByHandle(handle, &info) == 0) return false;
  *identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

bool identity_of_path(const char* path, file_identity* identity) {
  // Access 0 only queries the file, backup semantics lets a directory open too, and the share
  // flags let files others hold open still be opened.
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = identity_of_handle(handle, identity);
  CloseHandle(handle);
  return known;
}

bool same_identity(const file_identity& a, const file_identity& b) {
  return a.volume == b.volume && a.index_high == b.index_high && a.index_low == b.index_low;
}

bool is_input(const file_identity& output, const char* input_path) {
  file_identity input;
  // A null input_path, or one that cannot be opened, counts as not the input.
  return input_path != nullptr && identity_of_path(input_path, &input) &&
         same_identity(output, input);
}

// A reparse point is Windows' symbolic link or junction. A directory is left
// to fail its open, as "Can't open".
stage_result check_attributes(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  // A missing path passes, since the open will create it.
  if (attributes == INVALID_FILE_ATTRIBUTES) return stage_done();
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return is_a_link(path);
  return stage_done();
}

#else

bool is_input(const struct stat& output, const char* input_path) {
  struct stat input;
  // The same device and inode mean the same file under any name, hard links included.
  return input_path != nullptr && stat(input_path, &input) == 0 && output.st_dev == input.st_dev &&
         output.st_ino == input.st_ino;
}

#endif

}  // namespace

void add_to_content_check(content_check* check, const void* bytes, std::size_t count) {
  const unsigned char* byte = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    // FNV-1a order: the byte is XORed in, then the hash is multiplied by the 64-bit FNV prime,
    // wrapping modulo 2^64.
    check->hash ^= byte[i];
    check->hash *= 0x100000001b3u;
  }
  // The state carries across calls, so adding bytes in several pieces gives the same check as one
  // call over all of them.
  check->length += count;
}

content_check content_check_of(const void* bytes, std::size_t count) {
  content_check check;
  add_to_content_check(&check, bytes, count);
  return check;
}

bool same_content(const content_check& a, const content_check& b) {
  // Equal hashes over different lengths still count as different content.
  return a.length == b.length && a.hash == b.hash;
}

#ifdef _WIN32

stage_result open_input_file(const char* path, const char* mode, std::FILE** file) {
  *file = std::fopen(path, mode);
  if (*file == nullptr) return cannot_open(path);
  struct _stati64 status;
  const bool known = _fstati64(_fileno(*file), &status) == 0;
  // _S_IFMT masks the mode down to the file type, so only a plain file passes; a failed _fstati64
  // counts as a file that cannot be opened.
  stage_result result = known ? check_input(path, (status.st_mode & _S_IFMT) == _S_IFREG,
                                            static_cast<long long>(status.st_size))
                              : cannot_open(path);
  if (result.failed) {
    // A refused file is closed here, so the caller is left with nothing to close.
    std::fclose(*file);
    *file = nullptr;
  }
  return result;
}

stage_result open_output_file(const char* path, const char* mode, const char* input_path,
                              std::FILE** file) {
  *file = nullptr;
  // Links are refused from their attributes before the open.
  stage_result result = check_attributes(path);
  if (result.failed) return result;
  // OPEN_ALWAYS creates the file or opens it without truncating. FILE_FLAG_OPEN_REPARSE_POINT
  // opens a link made since the check as the link itself, not its target.
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return cannot_open(path);
  file_identity output;
  // FILE_TYPE_DISK rules out consoles, pipes and other devices. Only after every check has passed
  // does SetEndOfFile, at the fresh handle's position 0, empty the file.
  if (GetFileType(handle) != FILE_TYPE_DISK)
    result = not_regular_output(path);
  else if (!identity_of_handle(handle, &output))
    result = cannot_open(path);
  else if (is_input(output, input_path))
    result = would_overwrite(input_path);
  else if (SetEndOfFile(handle) == 0)
    result = cannot_open(path);
  if (result.failed) {
    CloseHandle(handle);
    return result;
  }
  // "wb" gives binary. For "w", index 1 holds the terminator, which gives text mode with its
  // line-end translation.
  const bool binary = mode[1] == 'b';
  // Once this succeeds the descriptor owns the handle, so later failures close the descriptor
  // instead.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                         _O_WRONLY | (binary ? _O_BINARY : _O_TEXT));
  if (descriptor < 0) {
    CloseHandle(handle);
    return cannot_open(path);
  }
  *file = _fdopen(descriptor, mode);
  if (*file == nullptr) {
    // Closing the descriptor also closes the handle it owns.
    _close(descriptor);
    return cannot_open(path);
  }
  return stage_done();
}

stage_result check_output_path(const char* path, const char* input_path) {
  stage_result result = check_attributes(path);
  if (result.failed) return result;
  file_identity output;
  // A path that does not exist yet cannot be the input.
  if (identity_of_path(path, &output) && is_input(output, input_path))
    return would_overwrite(input_path);
  return stage_done();
}

#else

// O_NONBLOCK keeps the open of a FIFO from waiting for its other end; on a
// regular file it changes nothing.
stage_result open_input_file(const char* path, const char* mode, std::FILE** file) {
  *file = nullptr;
  const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return cannot_open(path);
  struct stat status;
  stage_result result =
      fstat(descriptor, &status) == 0
          ? check_input(path, S_ISREG(status.st_mode), static_cast<long long>(status.st_size))
          : cannot_open(path);
  // On success the FILE takes over the descriptor; every failure closes it below.
  if (!result.failed) {
    *file = fdopen(descriptor, mode);
    if (*file == nullptr) result = cannot_open(path);
  }
  if (result.failed) close(descriptor);
  return result;
}

// Opened without O_TRUNC: a file that turns out to be the input is refused
// before anything of it is lost.
stage_result open_output_file(const char* path, const char* mode, const char* input_path,
                              std::FILE** file) {
  *file = nullptr;
  // With O_NOFOLLOW, a link as the last component fails the open with ELOOP, even one made after
  // check_output_path. The umask reduces 0666.
  const int descriptor = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0) return errno == ELOOP ? is_a_link(path) : cannot_open(path);
  struct stat status;
  stage_result result = stage_done();
  // fstat on the open descriptor checks the very file that was opened, whatever the name points to
  // later. ftruncate empties the file only once it is known to be regular and not the input.
  if (fstat(descriptor, &status) != 0)
    result = cannot_open(path);
  else if (!S_ISREG(status.st_mode))
    result = not_regular_output(path);
  else if (is_input(status, input_path))
    result = would_overwrite(input_path);
  else if (ftruncate(descriptor, 0) != 0)
    result = cannot_open(path);
  if (!result.failed) {
    *file = fdopen(descriptor, mode);
    if (*file == nullptr) result = cannot_open(path);
  }
  if (result.failed) close(descriptor);
  return result;
}

stage_result check_output_path(const char* path, const char* input_path) {
  struct stat status;
  // A missing path passes, as do other lstat failures, which the later open reports.
  if (lstat(path, &status) != 0) return stage_done();
  if (S_ISLNK(status.st_mode)) return is_a_link(path);
  // A directory fails its open later, as "Can't open", as it always has.
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return not_regular_output(path);
  // lstat found no link here, so its device and inode are the file's own.
  if (is_input(status, input_path)) return would_overwrite(input_path);
  return stage_done();
}

#endif

}  // namespace kodrik
