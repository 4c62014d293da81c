// SPDX-License-Identifier: MIT
#include "run/completion.h"

#include "run/command_line.h"

namespace {

// Alternatives of a bash case pattern: "-n|--samples".
void AddPattern(std::string& pattern, const std::string& word) {
  if (!pattern.empty()) pattern += '|';
  pattern += word;
}

}  // namespace

// One pass over the option table collects the word list and the two case patterns, and the script
// text is then joined around them. Names go into the script unquoted, so the table must hold plain
// option words.
std::string BashCompletionScript() {
  std::string words;         // every option, as compgen -W offers them
  std::string file_values;   // the options whose value is a file name
  std::string other_values;  // the options whose value is a number or a band
  std::string value_letters; // the short options that take a value
  for (const OptionRow& o : CommandLineOptions()) {
    const bool takes_value = !o.value.empty();
    // Options that take no value also land on other_values here, but add nothing to it, as both
    // AddPattern calls require takes_value.
    std::string& pattern = o.value == "FILE" ? file_values : other_values;
    if (o.letter != 0) {
      const std::string short_form = std::string("-") + o.letter;
      words += short_form + ' ';
      if (takes_value) {
        AddPattern(pattern, short_form);
        // No separator: the letters become one bracket expression, such as [sb], in the script.
        value_letters += o.letter;
      }
    }
    const std::string long_form = "--" + std::string(o.name);
    words += long_form + ' ';
    if (takes_value) AddPattern(pattern, long_form);
  }
  // Drops the space after the last option; this needs a table with at least one row, as pop_back
  // on an empty string is undefined.
  words.pop_back();

  std::string script =
      "# SPDX-License-Identifier: MIT\n"
      "# bash completion for specan, made from its table of options when it was built.\n"
      "\n"
      "_specan()\n"
      "{\n"
      "    local cur prev words cword split\n"
      "    _init_completion -s || return\n"
      "\n"
      "    # After --, every word is a file.\n"
      "    local i\n"
      "    for ((i = 1; i < cword; i++)); do\n"
      "        if [[ ${words[i]} == -- ]]; then\n"
      "            _filedir\n"
      "            return\n"
      "        fi\n"
      "    done\n"
      "\n"
      "    # The option whose value the current word is: the previous word, or the last of a\n"
      "    # bundle of short options (-sb) unless one before it took the rest as its value.\n"
      "    local option=$prev\n"
      "    if [[ $prev == -[!-]* ]]; then\n"
      "        option=\n";
  // If b takes a value and s does not, -sb passes s, finds b at the last index (2 == 3 - 1) and
  // sets option to -b. If s takes one, the loop stops at s with option empty, since b is already
  // its value.
  if (!value_letters.empty())
    script +=
        "        for ((i = 1; i < ${#prev}; i++)); do\n"
        "            case ${prev:i:1} in\n"
        "                [" + value_letters + "])\n"
        "                    ((i == ${#prev} - 1)) && option=-${prev:i:1}\n"
        "                    break\n"
        "                    ;;\n"
        "            esac\n"
        "        done\n";
  script +=
      "    fi\n"
      "    case $option in\n";
  // Left out when no option takes a file, because an arm with an empty pattern is a syntax error
  // in bash.
  if (!file_values.empty())
    script +=
        "        " + file_values + ")\n"
        "            _filedir\n"
        "            return\n"
        "            ;;\n";
  if (!other_values.empty())
    script +=
        "        " + other_values + ")\n"
        "            return\n"
        "            ;;\n";
  // split is true when _init_completion has parted --name=value; returning there keeps such a
  // value from being completed as an option or sample file.
  script +=
      "    esac\n"
      "    $split && return\n"
      "\n"
      "    if [[ $cur == -* ]]; then\n"
      "        COMPREPLY=($(compgen -W '" + words + "' -- \"$cur\"))\n"
      "        return\n"
      "    fi\n"
      "    _filedir\n"
      "} &&\n"
      "    complete -F _specan specan\n";
  return script;
}
