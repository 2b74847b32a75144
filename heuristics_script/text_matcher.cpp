#include "heuristics_script/text_matcher.h"

#include <algorithm>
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
  while ((1 << rowShift_) < classCount_) ++rowShift_;
  // The trie, with each state's own texts gathered first; links and merged outputs follow.
  std::vector<std::vector<std::uint16_t>> own(1);
  AddState();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].empty()) continue;
    int state = 0;
    for (char c : texts[i]) {
      const std::size_t slot =
          (static_cast<std::size_t>(state) << rowShift_) + classOf_[static_cast<std::uint8_t>(c)];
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
  hasOutput_.resize(own.size());
  for (std::size_t st = 0; st < own.size(); ++st) {
    hasOutput_[st] = outStart_[st] != outStart_[st + 1] ? 1 : 0;
  }
}

int TextMatcher::AddState() {
  const std::size_t states = transitions_.size() >> rowShift_;
  if (states >= 0xFFFF) throw std::length_error("TextMatcher: too many states");
  transitions_.resize(transitions_.size() + (std::size_t{1} << rowShift_), 0);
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
      std::uint16_t& next = transitions_[(s << rowShift_) + c];
      const std::uint16_t viaLink = transitions_[(std::size_t{fail_[s]} << rowShift_) + c];
      if (next != 0) {
        fail_[next] = viaLink;
        queue.push_back(next);
      } else {
        next = viaLink;
      }
    }
  }
}

void TextMatcher::Find(std::string_view line, TextHits& hits) const {
  for (std::uint16_t text : hits.found_) hits.first_[text] = kNotFound;
  hits.found_.clear();
  // Locals, so that the stores into `hits` do not make the tables be read anew for each byte.
  const std::uint16_t* const transitions = transitions_.data();
  const std::uint8_t* const hasOutput = hasOutput_.data();
  const std::uint8_t* const classOf = classOf_;
  const int shift = rowShift_;
  std::size_t state = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    state = transitions[(state << shift) + classOf[static_cast<std::uint8_t>(line[i])]];
    if (hasOutput[state] == 0) continue;
    for (std::uint32_t k = outStart_[state]; k < outStart_[state + 1]; ++k) {
      const std::uint16_t text = outputs_[k];
      if (hits.first_[text] == kNotFound) {
        hits.first_[text] = static_cast<std::int16_t>(i + 1 - lengths_[text]);
        hits.found_.push_back(text);
      }
    }
  }
}
