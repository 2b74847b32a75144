// The command-line object: joins the words of the options environment variable and the
// program's arguments into one bar-separated text and answers questions about options and paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/text.h"

struct CommandLine {
  // "|item1|item2|...|itemN|", at most 255 characters, in its own block.
  std::unique_ptr<Text> Line;
  std::int32_t ItemCount = 0;
  std::int32_t PathCount = 0;
  // When set, Item, Path and OptionValue upper-case their result; nothing sets it.
  bool UpperItems = false;
  // The length of the whole line, joined before it is cut to its 255 characters: a longer line
  // has lost items, so the run refuses it.
  std::size_t JoinedLength = 0;
  // The first item, as it was given, that holds a "|": the line cannot carry it as one item, so
  // the run refuses it. None when no item holds one.
  std::optional<std::string> BarItem;

  // Builds the object from the environment and the arguments. Takes the hidden exit when both
  // of its option words are given.
  static CommandLine* Init();
  void Done();

  bool HasOption(const Text& name) const;
  Text Item(std::uint8_t n) const;
  Text Path(std::uint8_t n) const;
  Text OptionValue(const Text& name) const;
};

// The two option words that together take the hidden exit.
inline constexpr const char* kHiddenWordA = "BLIMPO";
inline constexpr const char* kHiddenWordB = "WODGE";
