// One name of the tally and the messages that wait for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace corvwait {

/// The width of a name field of an index record, and so of every name the tally stores.
inline constexpr std::size_t kNameWidth = 25;

/// A name's bytes: held in place when there are at most kNameWidth of them, as for every name a
/// scan stores, and on the heap otherwise. The tally holds one per distinct name, and a heap
/// block for each would cost more than the rest of its entry.
class EntryName {
 public:
  EntryName() = default;
  /// A copy of name, every byte kept; not explicit, so that any text can stand for a name.
  EntryName(std::string_view name) { assign(name); }
  /// A copy of a NUL-terminated name.
  EntryName(const char* name) : EntryName(std::string_view(name)) {}
  EntryName(const Text& name) : EntryName(std::string_view(name)) {}
  EntryName(const EntryName& other) { assign(other.view()); }
  EntryName(EntryName&& other) noexcept
      : inPlace_(other.inPlace_), size_(other.size_), onHeap_(std::move(other.onHeap_)) {
    other.size_ = 0;
  }
  EntryName& operator=(const EntryName& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  EntryName& operator=(EntryName&& other) noexcept {
    inPlace_ = other.inPlace_;
    size_ = other.size_;
    onHeap_ = std::move(other.onHeap_);
    other.size_ = 0;
    return *this;
  }
  ~EntryName() = default;

  std::string_view view() const {
    return {size_ <= kNameWidth ? inPlace_.data() : onHeap_.get(), size_};
  }
  /// The bytes, wherever a text is wanted.
  operator std::string_view() const { return view(); }
  std::size_t size() const { return size_; }
  /// Byte i (below size()).
  char operator[](std::size_t i) const { return view()[i]; }
  friend bool operator==(const EntryName& a, const EntryName& b) { return a.view() == b.view(); }

 private:
  void assign(std::string_view name);

  std::array<char, kNameWidth> inPlace_{};
  std::uint32_t size_ = 0;
  std::unique_ptr<char[]> onHeap_;  // Only for a name of more than kNameWidth bytes.
};

/// A caller's name, as first stored (25 bytes, every byte kept), and its count.
struct TallyEntry {
  EntryName name;          ///< The key field of the first qualifying record, byte for byte.
  std::int64_t count = 0;  ///< Qualifying index records found under this name.
  friend bool operator==(const TallyEntry&, const TallyEntry&) = default;
};

/// The tally: entries in the order their names first qualified, or ordered by name.
using TallyTable = std::vector<TallyEntry>;

}  // namespace corvwait
