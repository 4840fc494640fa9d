// Zip archive entries served as files through minizip: an index made once at open, reads under
// one lock, sizes checked against the index and a cap before anything is allocated.
#include "engine/core/ArchiveFileSource.h"

#include <minizip/unzip.h>

#include <algorithm>

#include "engine/base/Log.h"

namespace engine {

namespace {

// Walks the zip's directory once in open, keeping for each accepted entry where its record lies
// and how many bytes it inflates to. Lookups search that map and leave the zip handle alone, and
// the map stops changing once open returns, so isFile needs no lock. readAll seeks to the recorded
// position, inflates under the lock and compares the result with the recorded size. A path that
// misses the index is passed to the next source, when there is one.
constexpr size_t kNameBufferSize = 1024;

}  // namespace

std::unique_ptr<ArchiveFileSource> ArchiveFileSource::open(const std::string& archivePath,
                                                           const std::string& entryPrefix,
                                                           const std::string& mountPoint,
                                                           const FileSource* next) {
  unzFile zip = unzOpen64(archivePath.c_str());
  if (!zip) {
    log("ArchiveFileSource: cannot open archive %s", archivePath.c_str());
    return nullptr;
  }
  // The source owns the handle from here on, so the early return in the loop closes the zip
  // through the destructor.
  std::unique_ptr<ArchiveFileSource> source(
      new ArchiveFileSource(zip, archivePath, mountPoint, next));
  char name[kNameBufferSize];
  for (int status = unzGoToFirstFile(zip); status != UNZ_END_OF_LIST_OF_FILE;
       status = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    if (status != UNZ_OK ||
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      log("ArchiveFileSource: cannot read the entry list of %s", archivePath.c_str());
      return nullptr;
    }
    // minizip does not terminate a name that fills the buffer: such an entry is left out.
    if (info.size_filename >= sizeof name) continue;
    const std::string entryName(name, info.size_filename);
    if (entryName.compare(0, entryPrefix.size(), entryPrefix) != 0) continue;
    // With prefix "assets/", the entry "assets/ui/a.png" gets the key "ui/a.png"; the bare prefix
    // and names ending in '/' (folders) get none.
    if (entryName.size() == entryPrefix.size() || entryName.back() == '/') continue;
    unz64_file_pos position;
    unzGetFilePos64(zip, &position);
    // If the archive holds the same name twice, the later record replaces the earlier one.
    source->entries_[entryName.substr(entryPrefix.size())] =
        Entry{position.pos_in_zip_directory, position.num_of_file, info.uncompressed_size};
  }
  return source;
}

ArchiveFileSource::ArchiveFileSource(void* zip, std::string archivePath, std::string mountPoint,
                                     const FileSource* next)
    : zip_(zip),
      archivePath_(std::move(archivePath)),
      mountPoint_(std::move(mountPoint)),
      next_(next) {}

ArchiveFileSource::~ArchiveFileSource() { unzClose(zip_); }

const ArchiveFileSource::Entry* ArchiveFileSource::find(const std::string& path) const {
  // Plain text comparison: with mount point "/pkg/", "/pkg/a.txt" looks up "a.txt", while "/pkg/"
  // alone gives null because nothing is left to name an entry.
  if (path.size() <= mountPoint_.size() || path.compare(0, mountPoint_.size(), mountPoint_) != 0)
    return nullptr;
  auto it = entries_.find(path.substr(mountPoint_.size()));
  return it == entries_.end() ? nullptr : &it->second;
}

bool ArchiveFileSource::isFile(const std::string& path) const {
  if (find(path)) return true;
  return next_ && next_->isFile(path);
}

bool ArchiveFileSource::readAll(const std::string& path, std::string* out, std::string* why) const {
  out->clear();
  const Entry* entry = find(path);
  if (!entry) {
    if (next_) return next_->readAll(path, out, why);
    *why = "no such file";
    return false;
  }
  if (entry->size > kMaxEntryBytes) {
    *why = "entry of " + std::to_string(entry->size) + " bytes is larger than allowed";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  unz64_file_pos position{entry->directoryOffset, entry->entryNumber};
  if (unzGoToFilePos64(zip_, &position) != UNZ_OK || unzOpenCurrentFile(zip_) != UNZ_OK) {
    *why = "cannot open the entry in " + archivePath_;
    return false;
  }
  // One byte more than the index says, so an entry that inflates past its size is caught.
  out->resize(static_cast<size_t>(entry->size) + 1);
  size_t got = 0;
  int n = 0;
  // Inflates at most 1 MiB per call. For an entry recorded as 10 bytes the buffer has 11: a
  // matching entry stops at 10 when the next call returns 0, while an 11th byte would make got
  // differ from the recorded size.
  while (got < out->size() && (n = unzReadCurrentFile(zip_, &(*out)[got],
                                                      static_cast<unsigned>(std::min<size_t>(
                                                          out->size() - got, 1u << 20)))) > 0) {
    got += static_cast<size_t>(n);
  }
  // Closing checks the CRC once the whole entry was read.
  const int closed = unzCloseCurrentFile(zip_);
  if (n < 0 || got != entry->size || closed != UNZ_OK) {
    *why = n < 0 || closed != UNZ_OK
               ? "the entry is damaged in " + archivePath_
               : "the entry's size differs from its record in " + archivePath_;
    out->clear();
    return false;
  }
  // Cuts off the spare byte that was added for the size check.
  out->resize(got);
  return true;
}

}  // namespace engine
