#include "scan/file_list.h"

namespace scan {

void FileStore::Append(found::File&& f) {
  size_t chunk = n_ / FileList::kChunk;
  if (chunk == chunks_->size()) {
    // A new directory that also holds the new chunk; views taken earlier keep
    // the old directory, whose chunks are the same objects.
    auto grown = std::make_shared<FileList::Chunks>(*chunks_);
    auto c = std::make_shared<FileList::Chunk>();
    c->reserve(FileList::kChunk);
    grown->push_back(std::move(c));
    chunks_ = std::move(grown);
  }
  (*chunks_)[chunk]->push_back(std::move(f));
  n_++;
}

}  // namespace scan
