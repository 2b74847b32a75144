#include "heuristics_script/text_matcher.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

TextMatcher::TextMatcher(std::span<const std::string_view> texts) {
  for (std::string_view t : texts) {
    for (char c : t) {
      auto& cls = classOf_[static_cast<std::uint8_t>(c)];
      if (cls == 0) cls = static_cast<std::uint8_t>(classCount_++);
    }
    if (t.size() > 0x7FFF) throw std::invalid_argument("TextMatcher: text too long");
    lengths_.push_back(static_cast<std::uint16_t>(t.size()));
  }
  // The trie, with each state's own texts gathered first; links and merged outputs follow.
  std::vector<std::vector<std::uint16_t>> own(1);
  AddState();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].empty()) continue;
    int state = 0;
    for (char c : texts[i]) {
      const std::size_t slot =
          static_cast<std::size_t>(state) * classCount_ + classOf_[static_cast<std::uint8_t>(c)];
      if (transitions_[slot] == 0) {
        const int next = AddState();
        transitions_[slot] = static_cast<std::uint16_t>(next);
        own.emplace_back();
      }
      state = transitions_[slot];
    }
    own[static_cast<std::size_t>(state)].push_back(static_cast<std::uint16_t>(i));
  }
  fail_.assign(own.size(), 0);
  BuildLinks();
  // Outputs of a state: its own texts and those of the states its link chain reaches.
  outStart_.assign(own.size() + 1, 0);
  for (std::size_t s = 0; s < own.size(); ++s) {
    outStart_[s] = static_cast<std::uint32_t>(outputs_.size());
    for (std::size_t t = s; t != 0; t = fail_[t]) {
      outputs_.insert(outputs_.end(), own[t].begin(), own[t].end());
    }
  }
  outStart_[own.size()] = static_cast<std::uint32_t>(outputs_.size());
}

int TextMatcher::AddState() {
  const std::size_t states = transitions_.size() / classCount_;
  if (states >= 0xFFFF) throw std::length_error("TextMatcher: too many states");
  transitions_.resize(transitions_.size() + classCount_, 0);
  return static_cast<int>(states);
}

// Breadth-first: each state's link is the longest proper suffix that is a state; missing
// transitions are filled in from the link's, which turns the trie into a complete automaton.
void TextMatcher::BuildLinks() {
  const std::size_t width = static_cast<std::size_t>(classCount_);
  std::vector<std::uint16_t> queue;
  for (std::size_t c = 0; c < width; ++c) {
    if (transitions_[c] != 0) queue.push_back(transitions_[c]);
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::size_t s = queue[head];
    for (std::size_t c = 0; c < width; ++c) {
      std::uint16_t& next = transitions_[s * width + c];
      const std::uint16_t viaLink = transitions_[fail_[s] * width + c];
      if (next != 0) {
        fail_[next] = viaLink;
        queue.push_back(next);
      } else {
        next = viaLink;
      }
    }
  }
}

void TextMatcher::FindFirst(std::string_view line, std::span<std::int16_t> first) const {
  std::fill(first.begin(), first.end(), kNotFound);
  const std::size_t width = static_cast<std::size_t>(classCount_);
  std::size_t state = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    state = transitions_[state * width + classOf_[static_cast<std::uint8_t>(line[i])]];
    const std::uint32_t begin = outStart_[state], end = outStart_[state + 1];
    for (std::uint32_t k = begin; k < end; ++k) {
      const std::uint16_t text = outputs_[k];
      if (first[text] == kNotFound) {
        first[text] = static_cast<std::int16_t>(i + 1 - lengths_[text]);
      }
    }
  }
}
