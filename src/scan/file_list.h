// The growing list of a scan's found files. The scan task appends; readers
// take a FileList, a view of the first n entries that stays valid and
// unchanged while the task appends more. The files themselves live in fixed
// chunks that never move, so appending never invalidates a view, taking one
// is cheap even with a million files (no copy of the entries), and a file
// costs no allocation of its own: a FilePtr to one shares its chunk.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include "found/file.h"

namespace scan {

class FileList {
 public:
  static constexpr size_t kChunk = 1024;
  // Reserved to kChunk when made, so its elements never move; only the
  // writer appends, and only past the end of every view.
  using Chunk = std::vector<found::File>;
  using Chunks = std::vector<std::shared_ptr<Chunk>>;

  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = found::File;
    using difference_type = std::ptrdiff_t;
    using pointer = const found::File*;
    using reference = const found::File&;

    iterator() = default;
    iterator(const FileList* l, size_t i) : l_(l), i_(i) {}
    reference operator*() const { return (*l_)[i_]; }
    pointer operator->() const { return &(*l_)[i_]; }
    reference operator[](difference_type n) const { return (*l_)[size_t(difference_type(i_) + n)]; }
    iterator& operator++() { ++i_; return *this; }
    iterator operator++(int) { iterator t = *this; ++i_; return t; }
    iterator& operator--() { --i_; return *this; }
    iterator operator--(int) { iterator t = *this; --i_; return t; }
    iterator& operator+=(difference_type n) { i_ = size_t(difference_type(i_) + n); return *this; }
    iterator& operator-=(difference_type n) { i_ = size_t(difference_type(i_) - n); return *this; }
    friend iterator operator+(iterator a, difference_type n) { return a += n; }
    friend iterator operator+(difference_type n, iterator a) { return a += n; }
    friend iterator operator-(iterator a, difference_type n) { return a -= n; }
    friend difference_type operator-(const iterator& a, const iterator& b) {
      return difference_type(a.i_) - difference_type(b.i_);
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }
    friend auto operator<=>(const iterator& a, const iterator& b) { return a.i_ <=> b.i_; }

   private:
    const FileList* l_ = nullptr;
    size_t i_ = 0;
  };

  FileList() = default;

  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  // Entry i < size().
  const found::File& operator[](size_t i) const { return (*chunks_)[i / kChunk]->data()[i % kChunk]; }
  // Entry i < size(), held for as long as the pointer lives.
  found::FilePtr ptr(size_t i) const { return found::FilePtr((*chunks_)[i / kChunk], &(*this)[i]); }
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, n_); }

 private:
  friend class FileStore;
  FileList(std::shared_ptr<const Chunks> chunks, size_t n) : chunks_(std::move(chunks)), n_(n) {}
  std::shared_ptr<const Chunks> chunks_;
  size_t n_ = 0;
};

// The writer side, guarded by the scan's lock: appends entries and hands out
// views. Slots at or beyond a view's size are only ever written before the
// view that covers them is taken (under the same lock).
class FileStore {
 public:
  size_t size() const { return n_; }
  void Append(found::File&& f);
  FileList View() const { return FileList(chunks_, n_); }

 private:
  std::shared_ptr<const FileList::Chunks> chunks_ = std::make_shared<FileList::Chunks>();
  size_t n_ = 0;
};

}  // namespace scan
