// Text: the scanner's length-limited string. Every construction and every join cuts the
// result at kMaxText characters, so no caller can forget the limit.
//
// Those cuts count bytes, whatever the bytes are: detectors build their texts and fingerprints
// from file data, and their results must not depend on how that data reads as UTF-8. A text
// that is shown is cut with the letter-aware functions below instead, so that no line shows a
// part of a UTF-8 letter; widths stay counted in bytes.
#pragma once

#include <string>
#include <string_view>

#include "core/limits.h"
#include "platform/escape.h"

// How many of the first `n` bytes of `s` a cut that keeps its front keeps without taking a
// letter apart: `n`, or the start of the valid UTF-8 sequence that straddles byte `n` (at most
// 3 bytes back). A byte of no valid sequence is a letter of its own.
inline std::size_t FrontCutAtLetter(std::string_view s, std::size_t n) {
  if (n >= s.size()) return s.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    if (escape_detail::Utf8SequenceAt(s, n - back) > back) return n - back;
  }
  return n;
}

// Where a cut of `s` that keeps its tail from byte `from` on starts without taking a letter
// apart: `from`, or the end of the valid UTF-8 sequence that `from` lands inside (at most 3
// bytes on). A byte of no valid sequence is a letter of its own.
inline std::size_t TailCutAtLetter(std::string_view s, std::size_t from) {
  if (from >= s.size()) return s.size();
  for (std::size_t back = 1; back <= 3 && back <= from; ++back) {
    const std::size_t sequence = escape_detail::Utf8SequenceAt(s, from - back);
    if (sequence > back) return from - back + sequence;
  }
  return from;
}

class Text {
 public:
  Text() = default;
  Text(std::string_view s) : s_(s.substr(0, kMaxText)) {}
  Text(const char* s) : Text(std::string_view(s)) {}
  Text(const std::string& s) : Text(std::string_view(s)) {}
  Text(std::size_t count, char c) : s_(count < kMaxText ? count : kMaxText, c) {}
  // A text to be shown: `s` cut at kMaxText characters, or before the letter that straddles
  // that cut.
  static Text WholeLetters(std::string_view s) {
    return Text(s.substr(0, FrontCutAtLetter(s, kMaxText)));
  }

  const std::string& str() const { return s_; }
  const char* c_str() const { return s_.c_str(); }
  operator std::string_view() const { return s_; }
  std::size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  char operator[](std::size_t i) const { return s_[i]; }
  // Byte at 1-based position i, as the Pascal-style algorithms count.
  unsigned char at1(std::size_t i) const { return static_cast<unsigned char>(s_[i - 1]); }
  void set(std::size_t i, char c) { s_[i] = c; }
  void clear() { s_.clear(); }
  // Keeps the first n characters.
  void truncate(std::size_t n) {
    if (n < s_.size()) s_.resize(n);
  }
  // Keeps the first n characters, or fewer: the letter that straddles the cut goes whole.
  void CutAtLetter(std::size_t n) { truncate(FrontCutAtLetter(s_, n)); }
  void erase(std::size_t pos, std::size_t n = std::string::npos) { s_.erase(pos, n); }
  std::size_t find(std::string_view sub, std::size_t pos = 0) const { return s_.find(sub, pos); }
  std::size_t find(char c, std::size_t pos = 0) const { return s_.find(c, pos); }
  bool contains(std::string_view sub) const { return s_.find(sub) != std::string::npos; }
  Text substr(std::size_t pos, std::size_t n = std::string::npos) const {
    return pos >= s_.size() ? Text() : Text(std::string_view(s_).substr(pos, n));
  }

  Text& operator+=(std::string_view s) {
    if (s_.size() < kMaxText) s_.append(s.substr(0, kMaxText - s_.size()));
    return *this;
  }
  Text& operator+=(char c) {
    if (s_.size() < kMaxText) s_.push_back(c);
    return *this;
  }
  Text& operator+=(const Text& t) { return *this += std::string_view(t.s_); }
  Text& operator+=(const std::string& s) { return *this += std::string_view(s); }
  Text& operator+=(const char* s) { return *this += std::string_view(s); }

  Text operator+(std::string_view s) const {
    Text r(*this);
    r += s;
    return r;
  }
  Text operator+(const Text& t) const { return *this + std::string_view(t.s_); }
  Text operator+(const std::string& s) const { return *this + std::string_view(s); }
  Text operator+(const char* s) const { return *this + std::string_view(s); }
  Text operator+(char c) const {
    Text r(*this);
    r += c;
    return r;
  }

  friend Text operator+(std::string_view a, const Text& b) {
    Text r(a);
    r += b;
    return r;
  }
  friend Text operator+(const std::string& a, const Text& b) { return std::string_view(a) + b; }
  friend Text operator+(const char* a, const Text& b) { return std::string_view(a) + b; }
  friend Text operator+(char a, const Text& b) {
    Text r(std::string_view(&a, 1));
    r += b;
    return r;
  }

  friend bool operator==(const Text& a, const Text& b) { return a.s_ == b.s_; }
  friend bool operator==(const Text& a, std::string_view b) { return a.s_ == b; }
  friend bool operator==(const Text& a, const char* b) { return a.s_ == b; }
  friend bool operator==(const Text& a, const std::string& b) { return a.s_ == b; }

 private:
  std::string s_;
};
