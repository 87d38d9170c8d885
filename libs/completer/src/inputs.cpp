/*
 * Turns a search-path string and a shell kind into command suggestions, and supplies chained
 * builders for the completion context. from_path_var splits the string into folders, reduces the
 * file names found there to sorted, unique commands and attaches the shell's fixed list of
 * built-in words; candidates then turns both lists into unscored suggestions. A PathCommands owns
 * the names it found but only views the static built-in arrays. The builders consume the object
 * they are called on, so their result must be chained or stored.
 */
#include "completer/inputs.hpp"

#include <algorithm>
#include <array>

#include "folder_listing.hpp"
#include "platform/search_path.hpp"
#include "utf8.hpp"

namespace quorvane::completer {
namespace {

using namespace std::string_view_literals;

// Cmdlets keep their mixed case, while command names found in Windows folders are lowered, so a
// byte comparison between the two lists would miss matches.
constexpr std::array kPowerShellBuiltins{"Get-ChildItem"sv,
                                         "Set-Location"sv,
                                         "Get-Content"sv,
                                         "Set-Content"sv,
                                         "Out-File"sv,
                                         "Where-Object"sv,
                                         "ForEach-Object"sv,
                                         "Select-Object"sv,
                                         "Sort-Object"sv,
                                         "Group-Object"sv,
                                         "Measure-Object"sv,
                                         "Get-Command"sv,
                                         "Get-Help"sv,
                                         "Get-Process"sv,
                                         "Stop-Process"sv,
                                         "Get-Service"sv,
                                         "Start-Service"sv,
                                         "Stop-Service"sv,
                                         "New-Item"sv,
                                         "Remove-Item"sv,
                                         "Copy-Item"sv,
                                         "Move-Item"sv,
                                         "Rename-Item"sv,
                                         "Test-Path"sv,
                                         "Resolve-Path"sv,
                                         "Get-Item"sv,
                                         "Get-Member"sv,
                                         "Get-Module"sv,
                                         "Import-Module"sv,
                                         "Export-ModuleMember"sv,
                                         "Write-Host"sv,
                                         "Write-Output"sv,
                                         "Write-Error"sv,
                                         "Write-Warning"sv,
                                         "Write-Verbose"sv,
                                         "Invoke-Command"sv,
                                         "Invoke-Expression"sv,
                                         "Invoke-WebRequest"sv,
                                         "Invoke-RestMethod"sv,
                                         "ConvertTo-Json"sv,
                                         "ConvertFrom-Json"sv,
                                         "ConvertTo-Csv"sv,
                                         "ConvertFrom-Csv"sv,
                                         "if"sv,
                                         "else"sv,
                                         "elseif"sv,
                                         "switch"sv,
                                         "while"sv,
                                         "do"sv,
                                         "for"sv,
                                         "foreach"sv,
                                         "break"sv,
                                         "continue"sv,
                                         "return"sv,
                                         "function"sv,
                                         "param"sv,
                                         "begin"sv,
                                         "process"sv,
                                         "end"sv,
                                         "cd"sv,
                                         "ls"sv,
                                         "cat"sv,
                                         "cp"sv,
                                         "mv"sv,
                                         "rm"sv,
                                         "echo"sv,
                                         "pwd"sv,
                                         "type"sv};

// Also serves zsh and unknown shells. The words are not fully sorted ("for" follows "while"), so a
// binary search could miss entries; candidates emits them in this order.
constexpr std::array kBashBuiltins{
    "alias"sv,   "bg"sv,       "bind"sv,    "break"sv, "builtin"sv,  "case"sv,    "cd"sv,
    "command"sv, "continue"sv, "declare"sv, "echo"sv,  "eval"sv,     "exec"sv,    "exit"sv,
    "export"sv,  "false"sv,    "fc"sv,      "fg"sv,    "function"sv, "getopts"sv, "hash"sv,
    "history"sv, "if"sv,       "jobs"sv,    "kill"sv,  "let"sv,      "local"sv,   "popd"sv,
    "printf"sv,  "pushd"sv,    "pwd"sv,     "read"sv,  "readonly"sv, "return"sv,  "set"sv,
    "shift"sv,   "source"sv,   "test"sv,    "times"sv, "trap"sv,     "true"sv,    "type"sv,
    "ulimit"sv,  "umask"sv,    "unalias"sv, "unset"sv, "wait"sv,     "while"sv,   "for"sv,
    "do"sv,      "done"sv,     "then"sv,    "fi"sv,    "else"sv,     "elif"sv};

constexpr std::array kFishBuiltins{
    "and"sv,         "argparse"sv,   "begin"sv,    "bg"sv,       "bind"sv,   "block"sv,
    "break"sv,       "breakpoint"sv, "builtin"sv,  "case"sv,     "cd"sv,     "command"sv,
    "commandline"sv, "complete"sv,   "contains"sv, "continue"sv, "count"sv,  "dirh"sv,
    "dirs"sv,        "disown"sv,     "echo"sv,     "else"sv,     "emit"sv,   "end"sv,
    "eval"sv,        "exec"sv,       "exit"sv,     "false"sv,    "fg"sv,     "for"sv,
    "function"sv,    "functions"sv,  "history"sv,  "if"sv,       "isatty"sv, "jobs"sv,
    "math"sv,        "not"sv,        "or"sv,       "popd"sv,     "printf"sv, "pushd"sv,
    "pwd"sv,         "random"sv,     "read"sv,     "return"sv,   "set"sv,    "set_color"sv,
    "source"sv,      "status"sv,     "string"sv,   "switch"sv,   "test"sv,   "time"sv,
    "trap"sv,        "true"sv,       "type"sv,     "ulimit"sv,   "wait"sv,   "while"sv};

constexpr std::array kCmdBuiltins{
    "assoc"sv,  "break"sv, "call"sv,   "cd"sv,       "chcp"sv,  "chdir"sv,    "cls"sv,    "color"sv,
    "copy"sv,   "date"sv,  "del"sv,    "dir"sv,      "echo"sv,  "endlocal"sv, "erase"sv,  "exit"sv,
    "for"sv,    "ftype"sv, "goto"sv,   "if"sv,       "md"sv,    "mkdir"sv,    "mklink"sv, "move"sv,
    "path"sv,   "pause"sv, "popd"sv,   "prompt"sv,   "pushd"sv, "rd"sv,       "rem"sv,    "ren"sv,
    "rename"sv, "rmdir"sv, "set"sv,    "setlocal"sv, "shift"sv, "start"sv,    "time"sv,   "title"sv,
    "type"sv,   "ver"sv,   "verify"sv, "vol"sv};

// Adjacent string literals join, so a lost comma would fuse two words into one without an error of
// its own; the shorter array then fails its count here. Adding or removing a word means changing
// the number too.
static_assert(kPowerShellBuiltins.size() == 68);
static_assert(kBashBuiltins.size() == 55);
static_assert(kFishBuiltins.size() == 60);
static_assert(kCmdBuiltins.size() == 44);

// Windows: lower-cased, and only extension-less or executable-extension names.
std::optional<std::string> windows_command_name(std::string_view file_name) {
  std::string lower(file_name);
  // Lowering comes first because strip_exec_extension knows only lower-case extensions: "Git.EXE"
  // becomes "git.exe" and then "git".
  for (char& c : lower) c = utf8::ascii_lower(c);
  if (lower.find('.') == std::string::npos) return lower;
  // A dot without a known extension rejects the file: "readme.txt" and "python3.11" give nothing,
  // while "python3.11.exe" gives "python3.11".
  return strip_exec_extension(lower);
}

}  // namespace

// The span points into constexpr arrays at namespace scope, so it stays valid after the call and
// copies of it need no owner.
std::span<const std::string_view> builtins_for(ShellKind kind) {
  switch (kind) {
    case ShellKind::kPowerShell:
      return kPowerShellBuiltins;
    case ShellKind::kFish:
      return kFishBuiltins;
    case ShellKind::kCmd:
      return kCmdBuiltins;
    case ShellKind::kBash:
    case ShellKind::kZsh:
    case ShellKind::kUnknown:
      break;
  }
  return kBashBuiltins;
}

// No result means the name lacks an executable extension, so a caller that accepts bare names must
// test for them first, as windows_command_name does. Only the last extension goes: "a.cmd.exe"
// becomes "a.cmd".
std::optional<std::string> strip_exec_extension(std::string_view name) {
  // The extensions below are four bytes long with their dot; for a shorter name the subtraction
  // would wrap and substr would throw.
  if (name.size() < 4) return std::nullopt;
  const auto ext = name.substr(name.size() - 4);
  if (ext == ".exe" || ext == ".cmd" || ext == ".bat" || ext == ".com" || ext == ".ps1")
    return std::string(name.substr(0, name.size() - 4));
  return std::nullopt;
}

// The windows argument, not the build platform, chooses the splitting and naming rules here; shell
// only chooses the built-ins.
PathCommands PathCommands::from_path_var(std::string_view value, ShellKind shell, bool windows) {
  std::vector<std::string_view> folders;
  if (windows) {
    for (std::size_t from = 0; from <= value.size();) {
      auto to = value.find(';', from);
      // With no ';' left, the entry runs to the end and from lands one past it, which stops the
      // loop. Empty entries are skipped, so "a;;b;" yields a and b.
      if (to == std::string_view::npos) to = value.size();
      if (to > from) folders.push_back(value.substr(from, to - from));
      from = to + 1;
    }
  } else {
    folders = quorvane::platform::search_folders(value);
  }
  std::vector<std::string> names;
  for (const auto folder : folders) {
    for (auto& name : platform::regular_files(std::string(folder), !windows)) {
      if (!utf8::valid(name)) continue;
      if (windows) {
        // Several files can give one command: "git.exe" and "git.cmd" both push "git", to be
        // merged after the loops. The other branch keeps case and extension.
        if (auto command = windows_command_name(name)) names.push_back(std::move(*command));
      } else {
        names.push_back(std::move(name));
      }
    }
  }
  // One name per command however many folders or files gave it.
  std::sort(names.begin(), names.end());
  // unique removes only neighbouring repeats, so it depends on the sort before it. Folder order is
  // lost, and the names come out in byte order.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  PathCommands out;
  out.commands = std::move(names);
  out.builtins = builtins_for(shell);
  return out;
}

std::vector<Candidate> PathCommands::candidates() const {
  std::vector<Candidate> out;
  out.reserve(commands.size() + builtins.size());
  // Candidate is filled by position, so reordering its fields requires a change here. The two
  // lists are not compared with each other: an "echo" found in a folder and the built-in "echo"
  // give two candidates that differ in source and kind.
  for (const auto& name : commands)
    out.push_back(Candidate{name, name, std::nullopt, kSourcePath, 0, PriorityTier::kDefault,
                            SuggestKind::kCommand});
  for (const auto name : builtins)
    out.push_back(Candidate{std::string(name), std::string(name), std::nullopt, kSourceBuiltin, 0,
                            PriorityTier::kDefault, SuggestKind::kBuiltin});
  return out;
}

// Callable only on a temporary or a moved object, as in
// std::move(context).push_history(a).push_vcs_fact(b). Returning by value gives the caller an
// object of its own, where a reference to a temporary would dangle once the full expression ends.
CompletionContext CompletionContext::push_history(HistoryRecord record) && {
  history.push_back(std::move(record));
  // Inside the method *this is an lvalue even when called on an rvalue, so without std::move the
  // context would be copied.
  return std::move(*this);
}
CompletionContext CompletionContext::push_script(std::pair<std::string, std::string> script) && {
  scripts.push_back(std::move(script));
  return std::move(*this);
}
CompletionContext CompletionContext::push_vcs_fact(std::string fact) && {
  vcs_facts.push_back(std::move(fact));
  return std::move(*this);
}
CompletionContext CompletionContext::push_runtime_fact(std::string fact) && {
  runtime_facts.push_back(std::move(fact));
  return std::move(*this);
}

// Replaces the earlier facts as a whole instead of merging them, so everything to keep must
// already be in new_facts.
EngineContext EngineContext::with_facts(CompletionContext new_facts) && {
  facts = std::move(new_facts);
  return std::move(*this);
}

}  // namespace quorvane::completer
