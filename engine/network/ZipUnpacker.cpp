// Zip unpacking over minizip; every write goes through a name checked by safeRelativePath.
#include "engine/network/ZipUnpacker.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <memory>

#include "engine/base/Log.h"
#include "engine/network/PrintableText.h"
#include "engine/network/WriteAll.h"

namespace engine {
namespace {

// Extracts a zip archive entry by entry with minizip. unpack reads an entry's name, has
// safeRelativePath turn it into a relative path and appends that to the destination as plain text,
// which is why the destination must end in a separator. Directories come from the caller's
// function or makeDirectories, and isDirectory checks the result on disk. File data passes through
// one shared buffer into writeAll. Nothing is rolled back on failure.
bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct ArchiveCloser {
  void operator()(void* archive) const { unzClose(archive); }
};

}  // namespace

// Works on a copy, so *relative is written only after the last check has passed. Backslashes are
// turned first because the later checks look only for '/': "..\x" becomes "../x" and is refused.
bool ZipUnpacker::safeRelativePath(const std::string& name, std::string* relative) {
  if (name.empty()) return false;
  std::string path = name;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path[0] == '/') return false;
  // "C:foo" or "C:/foo" names a drive on Windows; nothing legitimate starts that way.
  if (path.size() >= 2 && path[1] == ':') return false;
  // An embedded NUL would end the path early once it is passed on as a C string, so the file
  // opened would not be the name checked.
  if (path.find('\0') != std::string::npos) return false;
  size_t start = 0;
  // With <= the empty step after a trailing slash is still a valid start for compare. In "a/../b"
  // the second step spans 2 to 4 and is refused, while "a..b" is a single step and passes.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  *relative = path;
  return true;
}

int ZipUnpacker::makeDirectories(const std::string& path) {
  std::string prefix;
  prefix.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    // For "a/b/c" this makes "a", then "a/b", and the call after the loop makes "a/b/c". Results
    // are ignored because mkdir also fails for levels that exist; the isDirectory test at the end
    // decides.
    if (path[i] == '/' && !prefix.empty()) ::mkdir(prefix.c_str(), 0777);
    prefix.push_back(path[i]);
  }
  if (!prefix.empty()) ::mkdir(prefix.c_str(), 0777);
  return isDirectory(path) ? 1 : 0;
}

bool ZipUnpacker::unpack(const std::string& destination, const std::string& archive,
                         const MakeDirectory& makeDirectory) {
  const MakeDirectory& mkdirs = makeDirectory ? makeDirectory : MakeDirectory(&makeDirectories);
  std::unique_ptr<void, ArchiveCloser> zip(unzOpen64(archive.c_str()));
  if (!zip) {
    log("can not open downloaded zip file %s", archive.c_str());
    return false;
  }
  unz_global_info64 global;
  if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) {
    log("can not read file global info of %s", archive.c_str());
    return false;
  }
  log("start uncompressing");

  char name[kNameBufferSize];
  std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
  for (ZPOS64_T index = 0; index < global.number_entry; ++index) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
      log("can not read file info");
      return false;
    }
    // minizip leaves the name unterminated when it does not fit; a cut name could land on
    // another file, so such an entry is refused outright.
    if (info.size_filename >= sizeof name) {
      log("can not read file info: entry name of %lu bytes is too long", info.size_filename);
      return false;
    }
    name[info.size_filename] = '\0';
    // Built with the stored length, so a NUL inside the name reaches safeRelativePath instead of
    // cutting the string.
    const std::string entryName(name, info.size_filename);

    std::string relative;
    if (!safeRelativePath(entryName, &relative)) {
      log("skipping zip entry with unsafe name \"%s\"", printableText(entryName).c_str());
    } else if (relative.back() == '/') {
      const std::string target = destination + relative;
      if (!mkdirs(target) || !isDirectory(target)) {
        log("can not create directory %s", target.c_str());
        return false;
      }
    } else {
      const std::string target = destination + relative;
      const size_t slash = relative.rfind('/');
      if (slash != std::string::npos) {
        const std::string parent = destination + relative.substr(0, slash + 1);
        if (!isDirectory(parent) && (!mkdirs(parent) || !isDirectory(parent))) {
          log("can not create directory %s", parent.c_str());
          return false;
        }
      }
      // The entry is opened before the target because O_TRUNC empties an existing file: an entry
      // minizip can not open leaves that file as it was.
      if (unzOpenCurrentFile(zip.get()) != UNZ_OK) {
        log("can not open file %s", name);
        return false;
      }
      // O_NOFOLLOW: an entry never writes through a symbolic link planted at its path.
      int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        log("can not open destination file %s", target.c_str());
        unzCloseCurrentFile(zip.get());
        return false;
      }
      for (;;) {
        int n = unzReadCurrentFile(zip.get(), buffer.get(), kCopyBufferSize);
        if (n < 0) {
          log("can not read zip file %s, error code is %d", name, n);
          ::close(fd);
          unzCloseCurrentFile(zip.get());
          return false;
        }
        if (n == 0) break;
        if (!writeAll(fd, buffer.get(), static_cast<size_t>(n))) {
          log("can not write destination file %s", target.c_str());
          ::close(fd);
          unzCloseCurrentFile(zip.get());
          return false;
        }
      }
      // close can report a write error that write itself did not, so its result counts too.
      if (::close(fd) != 0) {
        log("can not write destination file %s", target.c_str());
        unzCloseCurrentFile(zip.get());
        return false;
      }
      // A damaged entry reads to its end and only fails the CRC check here.
      if (unzCloseCurrentFile(zip.get()) == UNZ_CRCERROR) {
        log("can not read zip file %s, error code is %d", name, UNZ_CRCERROR);
        return false;
      }
    }
    // Opening the archive already selects the first entry, and stepping past the last one returns
    // an error, so three entries take two steps.
    if (index + 1 < global.number_entry && unzGoToNextFile(zip.get()) != UNZ_OK) {
      log("can not read next file");
      return false;
    }
  }
  log("end uncompressing");
  return true;
}

}  // namespace engine
