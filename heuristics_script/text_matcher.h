// Finds, in one pass over a short text, the first occurrence of each of a fixed set of texts
// (an automaton over all of them), so that a line can be tested for some hundred keywords at the
// cost of reading it once. A line in which no text can start, as told by a table of the texts'
// first four characters, is not walked through the automaton at all.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The texts found in one line: the first position of each, and which ones were found.
class TextHits {
 public:
  // Position given for a text that does not occur.
  static constexpr std::int16_t kNotFound = -1;

  explicit TextHits(std::size_t textCount) : first_(textCount, kNotFound) {}
  // 0-based position of the first occurrence of text `i`, or kNotFound.
  std::int16_t FirstPos(std::size_t i) const { return first_[i]; }
  // The texts found, in the order in which their first occurrences end.
  std::span<const std::uint16_t> Found() const { return found_; }

 private:
  friend class TextMatcher;
  std::vector<std::int16_t> first_;
  std::vector<std::uint16_t> found_;
};

class TextMatcher {
 public:
  static constexpr std::int16_t kNotFound = TextHits::kNotFound;

  // `texts` must outlive nothing: the matcher keeps its own tables. Empty texts never match.
  explicit TextMatcher(std::span<const std::string_view> texts);

  std::size_t TextCount() const { return lengths_.size(); }

  // Finds the texts that occur in `line` (at most 32,767 characters) and where each occurs
  // first; what `hits` held before is replaced. `hits` is made for TextCount() texts.
  void Find(std::string_view line, TextHits& hits) const;

 private:
  int AddState();
  void BuildLinks();
  void BuildStartFilter(std::span<const std::string_view> texts);
  // The first position from which a text may stand in `line` (line.size() when none may).
  std::size_t FirstPossibleStart(std::string_view line) const;

  // Texts start only where the four characters there are the first four of a text: a byte
  // per hash of four characters (1 where a text's start has that hash), and the sorted list of
  // the texts' first four characters. Empty when a text is shorter than four characters; then
  // every line is walked.
  std::vector<std::uint8_t> startSeen_;
  std::vector<std::uint32_t> starts_;

  // Byte -> character class; class 0 stands for every byte that no text holds.
  std::uint8_t classOf_[256] = {};
  int classCount_ = 1;
  // Each state's row of transitions holds 1 << rowShift_ slots (at least one per class).
  int rowShift_ = 0;
  // transitions_[(state << rowShift_) + class] -> state; state 0 is the root.
  std::vector<std::uint16_t> transitions_;
  // Whether any text ends in a state.
  std::vector<std::uint8_t> hasOutput_;
  std::vector<std::uint16_t> fail_;
  // The texts that end in a state: outputs_[outStart_[s] .. outStart_[s + 1]).
  std::vector<std::uint32_t> outStart_;
  std::vector<std::uint16_t> outputs_;
  std::vector<std::uint16_t> lengths_;
};
