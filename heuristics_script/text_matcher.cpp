#include "heuristics_script/text_matcher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace {

// Characters of a text's start in the start filter, and the bits of its hash.
constexpr std::size_t kStartChars = 4;
constexpr int kStartHashBits = 14;
// Starts tested together, from one read of this many characters.
constexpr std::size_t kGroupStarts = 4;
constexpr std::size_t kGroupChars = 8;

std::uint32_t StartAt(const char* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, kStartChars);
  return v;
}

// The four characters from place k of the eight read into `group`, as StartAt gives them.
std::uint32_t StartIn(std::uint64_t group, std::size_t k) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::uint32_t>(group >> (8 * k));
  } else {
    return static_cast<std::uint32_t>(group >> (8 * (kStartChars - k)));
  }
}

std::uint32_t StartHash(std::uint32_t start) {
  return (start * 0x9E3779B1u) >> (32 - kStartHashBits);
}

}  // namespace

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
  BuildStartFilter(texts);
}

void TextMatcher::BuildStartFilter(std::span<const std::string_view> texts) {
  for (std::string_view t : texts) {
    if (!t.empty() && t.size() < kStartChars) return;
  }
  startSeen_.assign(std::size_t{1} << kStartHashBits, 0);
  for (std::string_view t : texts) {
    if (t.empty()) continue;
    const std::uint32_t start = StartAt(t.data());
    startSeen_[StartHash(start)] = 1;
    starts_.push_back(start);
  }
  std::sort(starts_.begin(), starts_.end());
}

std::size_t TextMatcher::FirstPossibleStart(std::string_view line) const {
  if (startSeen_.empty()) return 0;
  const std::uint8_t* const seen = startSeen_.data();
  const char* const p = line.data();
  const std::size_t size = line.size();
  std::size_t i = 0;
  while (i + kStartChars <= size) {
    // Four starts at a time, without a branch for each: a group goes on only when the hash of
    // one of them was seen.
    for (; i + kGroupChars <= size; i += kGroupStarts) {
      std::uint64_t group = 0;
      std::memcpy(&group, p + i, kGroupChars);
      const std::uint8_t any =
          seen[StartHash(StartIn(group, 0))] | seen[StartHash(StartIn(group, 1))] |
          seen[StartHash(StartIn(group, 2))] | seen[StartHash(StartIn(group, 3))];
      if (any != 0) break;
    }
    // The starts of that group (or of the last characters) one by one.
    const std::size_t stop = std::min(i + kGroupStarts, size - kStartChars + 1);
    for (; i < stop; ++i) {
      const std::uint32_t start = StartAt(p + i);
      if (seen[StartHash(start)] != 0 &&
          std::binary_search(starts_.begin(), starts_.end(), start)) {
        return i;
      }
    }
  }
  return size;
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
  // No text stands before its first possible start; from there the automaton finds them all.
  for (std::size_t i = FirstPossibleStart(line); i < line.size(); ++i) {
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
