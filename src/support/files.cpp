// The file layer's platform forms: the C runtime's 64-bit calls and
// LockFileEx on Windows, fseeko/ftello, ftruncate and flock on POSIX
// systems. Nothing here knows a file format.
#include "support/files.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace tavo::files {

#ifdef _WIN32

namespace {

HANDLE handle_of(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// A lock over every byte the file may ever have: appends stay inside it.
constexpr DWORD kWholeFileLow = MAXDWORD;
constexpr DWORD kWholeFileHigh = MAXDWORD;

// Sets the open file's length, whatever it was.
int cut_to(std::FILE* stream, Offset length) { return _chsize_s(_fileno(stream), length); }

}  // namespace

int seek(std::FILE* stream, Offset offset, int origin) {
  return _fseeki64(stream, offset, origin);
}

Offset tell(std::FILE* stream) { return _ftelli64(stream); }

Offset size(std::FILE* stream) { return _filelengthi64(_fileno(stream)); }

int lock_exclusive(std::FILE* stream, bool wait) {
  const HANDLE handle = handle_of(stream);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  OVERLAPPED from_start = {};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (LockFileEx(handle, flags, 0, kWholeFileLow, kWholeFileHigh, &from_start)) return 0;
  return GetLastError() == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : EIO;
}

// The system releases a closed handle's locks only at some later time, so
// the lock is given up explicitly, once the stream's bytes are written.
int close(std::FILE* stream) {
  const int flushed = std::fflush(stream);
  const int error = errno;
  const HANDLE handle = handle_of(stream);
  OVERLAPPED from_start = {};
  // Fails, harmlessly, when the file holds no lock.
  static_cast<void>(UnlockFileEx(handle, 0, kWholeFileLow, kWholeFileHigh, &from_start));
  const int closed = std::fclose(stream);
  if (flushed != 0) errno = error;
  return flushed != 0 ? flushed : closed;
}

void advise_will_need(std::FILE*, Offset, Offset) {}

#else

static_assert(sizeof(off_t) == 8, "file sizes and offsets are 64-bit");

int seek(std::FILE* stream, Offset offset, int origin) {
  return fseeko(stream, static_cast<off_t>(offset), origin);
}

Offset tell(std::FILE* stream) { return ftello(stream); }

Offset size(std::FILE* stream) {
  struct stat status;
  if (fstat(fileno(stream), &status) != 0) return -1;
  return status.st_size;
}

namespace {

int cut_to(std::FILE* stream, Offset length) {
  return ftruncate(fileno(stream), static_cast<off_t>(length)) == 0 ? 0 : errno;
}

}  // namespace

// flock, not fcntl: its lock belongs to the open file, not to the process,
// and closing another descriptor of the same file does not drop it. It is
// released when the stream's descriptor closes.
int lock_exclusive(std::FILE* stream, bool wait) {
  const int operation = LOCK_EX | (wait ? 0 : LOCK_NB);
  int status;
  do {
    status = flock(fileno(stream), operation);
  } while (status != 0 && errno == EINTR);
  return status == 0 ? 0 : errno;
}

int close(std::FILE* stream) { return std::fclose(stream); }

void advise_will_need(std::FILE* stream, Offset offset, Offset length) {
#ifdef POSIX_FADV_WILLNEED
  static_cast<void>(posix_fadvise(fileno(stream), static_cast<off_t>(offset),
                                  static_cast<off_t>(length), POSIX_FADV_WILLNEED));
#else
  static_cast<void>(stream);
  static_cast<void>(offset);
  static_cast<void>(length);
#endif
}

#endif

int cut_back(std::FILE* stream, Offset length) {
  const Offset now = size(stream);
  if (now < 0) return errno;
  return now > length ? cut_to(stream, length) : 0;
}

int cut_back(const char* path, Offset length) {
  std::FILE* stream = std::fopen(path, "r+b");
  if (!stream) return errno;
  const int cut = cut_back(stream, length);
  const int closed = std::fclose(stream) == 0 ? 0 : errno;
  return cut != 0 ? cut : closed;
}

}  // namespace tavo::files
