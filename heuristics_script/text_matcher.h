// Finds, in one pass over a short text, the first occurrence of each of a fixed set of texts
// (an automaton over all of them), so that a line can be tested for some hundred keywords at the
// cost of reading it once.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class TextMatcher {
 public:
  // Position given for a text that does not occur.
  static constexpr std::int16_t kNotFound = -1;

  // `texts` must outlive nothing: the matcher keeps its own tables. Empty texts never match.
  explicit TextMatcher(std::span<const std::string_view> texts);

  std::size_t TextCount() const { return lengths_.size(); }

  // For each text i, `first[i]` := the 0-based position of its first occurrence in `line`, or
  // kNotFound. `first` holds TextCount() slots; `line` at most 32,767 characters.
  void FindFirst(std::string_view line, std::span<std::int16_t> first) const;

 private:
  int AddState();
  void BuildLinks();

  // Byte -> character class; class 0 stands for every byte that no text holds.
  std::uint8_t classOf_[256] = {};
  int classCount_ = 1;
  // transitions_[state * classCount_ + class] -> state; state 0 is the root.
  std::vector<std::uint16_t> transitions_;
  std::vector<std::uint16_t> fail_;
  // The texts that end in a state: outputs_[outStart_[s] .. outStart_[s + 1]).
  std::vector<std::uint32_t> outStart_;
  std::vector<std::uint16_t> outputs_;
  std::vector<std::uint16_t> lengths_;
};
