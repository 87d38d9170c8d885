/*
 * Holds the start-up scripts for PowerShell, cmd.exe, bash, zsh and fish as text and writes them
 * into the shell integration folder of a home. In a shell the scripts print escape sequences that
 * report the current folder, and for bash, zsh and fish also where prompt, command and output
 * begin and what was typed. The texts find each other by relative path: bash looks beside itself
 * for zsh and xdg, the zsh and fish start-up files look above themselves for quorvane.zsh and
 * quorvane.fish. File names and folders used when writing must therefore change together with the
 * paths inside the texts.
 */
#include "app/shell_scripts.hpp"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "log/log.hpp"
#include "pty/shell.hpp"
#include "runtime/string_sum_warnings.hpp"

namespace quorvane::app {

// Replaces the session's prompt function. The folder report is added only where the location
// belongs to the FileSystem provider, since a registry or variable drive has no folder to report.
// The prompt text itself stays PowerShell's usual one, with one ">" more for each nested prompt:
// at nesting level 1 it ends in ">>".
const std::string_view kPowerShellScript = R"ps1(# Quorvane Shell Integration for PowerShell
# Source this in your $PROFILE: . ~/.quorvane/shell-integration/quorvane.ps1

function prompt {
    $loc = $executionContext.SessionState.Path.CurrentLocation
    $out = ""
    if ($loc.Provider.Name -eq "FileSystem") {
        $out += "$([char]27)]9;9;`"$($loc.ProviderPath)`"$([char]27)\"
    }
    $out += "PS $loc$('>' * ($nestedPromptLevel + 1)) "
    return $out
}
)ps1";

// In cmd's prompt codes $e is the escape character, $P the current folder and $G a ">". In C:\work
// the prompt thus sends the report 9;9;C:\work, closes it with escape and backslash, and then
// shows C:\work>. The doubled backslash is C++ spelling for a single one in the file.
const std::string_view kCmdScript =
    "@rem Quorvane Shell Integration for cmd.exe\r\n"
    "@rem Run this in your cmd.exe session or add to AutoRun registry key\r\n"
    "@prompt $e]9;9;$P$e\\$P$G\r\n";

// At a prompt __quorvane_status runs first and returns the saved $? so that the user's prompt
// commands still see it; __quorvane_prompt runs last and appends the B mark to whatever PS1 they
// left. LC_ALL=C makes the loops walk bytes. The folder "/my dir" is reported as "/my%20dir". In
// command text just "%" and bytes outside printable ASCII are encoded, so "echo 50%" becomes "echo
// 50%25". From history's "   42  ls" the blanks, the number and two more characters are cut, which
// leaves "ls".
const std::string_view kBashScript = R"sh(# Quorvane shell integration for bash: command marks (OSC 133), folder
# reports (OSC 7) and each accepted command's text as bash's history holds it
# (OSC 6973, percent-encoded), around the user's own prompt.
# The program starts bash with --rcfile naming this file, so ~/.bashrc runs
# first as bash would have run it. Sourcing it again does nothing.
__quorvane_install() {
  if [[ $- == *i* && -z "${__quorvane_marks-}" ]]; then
    __quorvane_marks=1
    __quorvane_status() { __quorvane_code=$?; return "$__quorvane_code"; }
    __quorvane_prompt() {
      local code=$__quorvane_code LC_ALL=C path=$PWD out= c i
      for ((i = 0; i < ${#path}; i++)); do
        c=${path:i:1}
        case $c in
          [A-Za-z0-9/._~-]) out+=$c ;;
          *) printf -v c '%%%02X' "'$c"; out+=$c ;;
        esac
      done
      printf '\e]133;D;%s\a\e]7;file://%s%s\a\e]133;A\a' "$code" "${HOSTNAME-}" "$out"
      case $PS1 in
        *'\[\e]133;B\a\]') ;;
        *) PS1=$PS1'\[\e]133;B\a\]' ;;
      esac
      __quorvane_histcmd=${HISTCMD-}
      return "$code"
    }
    # Runs in PS0's command substitution: reports the entry bash added to its
    # history for the line just accepted. Without one (history off, an ignored
    # line) nothing is reported and the echoed line is read instead.
    __quorvane_command() {
      [[ -n ${HISTCMD-} && $HISTCMD != "${__quorvane_histcmd-}" ]] || return 0
      local LC_ALL=C entry out= c i
      entry=$(HISTTIMEFORMAT= builtin history 1) || return 0
      entry=${entry#"${entry%%[! ]*}"}
      entry=${entry#"${entry%%[!0-9]*}"}
      entry=${entry:2}
      if [[ $entry == *[!\ -\$\&-\~]* ]]; then
        for ((i = 0; i < ${#entry}; i++)); do
          c=${entry:i:1}
          case $c in
            [\ -\$\&-\~]) out+=$c ;;
            *) printf -v c '%%%02X' "'$c"; out+=$c ;;
          esac
        done
      else
        out=$entry
      fi
      printf '\e]6973;%s\a' "$out"
    }
    if shopt -q promptvars; then
      PS0='$(__quorvane_command)'$'\e]133;C\a'${PS0-}
    else
      PS0=$'\e]133;C\a'${PS0-}
    fi
    # Lines joined by newlines: a user's text ending in ";" or a comment
    # stays whole. Not exported, so child shells never see these names.
    if [[ -n ${PROMPT_COMMAND+set} && ${PROMPT_COMMAND@a} == *a* ]]; then
      PROMPT_COMMAND=(__quorvane_status "${PROMPT_COMMAND[@]}" __quorvane_prompt)
    else
      PROMPT_COMMAND=__quorvane_status$'\n'${PROMPT_COMMAND:+$PROMPT_COMMAND$'\n'}__quorvane_prompt
    fi
    declare -g +x PROMPT_COMMAND
  fi
  unset -f __quorvane_install
}
if [[ -n "${QUORVANE_BASH_RC-}" ]]; then
  unset QUORVANE_BASH_RC
  # A .bashrc that replaces bash by zsh or fish (exec keeps the process)
  # hands the pane's integration on; any other zsh or fish started meanwhile
  # gets the user's own.
  __quorvane_dir=${BASH_SOURCE[0]%/*}
  if [[ -n ${ZDOTDIR+set} ]]; then export QUORVANE_USER_ZDOTDIR=$ZDOTDIR; fi
  if [[ -n ${XDG_DATA_DIRS+set} ]]; then export QUORVANE_USER_XDG_DATA_DIRS=$XDG_DATA_DIRS; fi
  export ZDOTDIR=$__quorvane_dir/zsh QUORVANE_EXEC_PID=$$
  export XDG_DATA_DIRS=$__quorvane_dir/xdg:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
  # A DEBUG trap that .bashrc sets runs for every command but this
  # integration's, with $? and $_ as they were: wrapped as it is set.
  __quorvane_return() { return "$1"; }
  trap() {
    local args=("$@") signal others=() debug=
    [[ ${args[0]-} == -- ]] && args=("${args[@]:1}")
    if [[ ${#args[@]} -ge 2 && -n ${args[0]} && ${args[0]} != -* ]]; then
      for signal in "${args[@]:1}"; do
        if [[ $signal == [Dd][Ee][Bb][Uu][Gg] ]]; then debug=1; else others+=("$signal"); fi
      done
    fi
    if [[ -z $debug ]]; then
      builtin trap "$@"
      return
    fi
    if ((${#others[@]})); then builtin trap -- "${args[0]}" "${others[@]}" || return; fi
    # Set last: the trap would fire for any command after it here.
    builtin trap -- '__quorvane_debug=("$?" "$_")
case ${FUNCNAME[0]-}:${__quorvane_rc+rc}:$BASH_COMMAND in
  __quorvane_*|:*:__quorvane_status|:*:__quorvane_prompt|:rc:". ~/.bashrc") ;;
  *) __quorvane_return "${__quorvane_debug[@]}"
'"${args[0]}"'
  ;;
esac' DEBUG
  }
  __quorvane_rc_done() {
    unset -f trap
    if [[ ${ZDOTDIR-} == "$__quorvane_dir/zsh" ]]; then
      if [[ -n ${QUORVANE_USER_ZDOTDIR+set} ]]; then ZDOTDIR=$QUORVANE_USER_ZDOTDIR; else unset ZDOTDIR; fi
    fi
    if [[ ${XDG_DATA_DIRS-} == "$__quorvane_dir/xdg:"* ]]; then
      if [[ -n ${QUORVANE_USER_XDG_DATA_DIRS+set} ]]; then
        XDG_DATA_DIRS=$QUORVANE_USER_XDG_DATA_DIRS
      else
        unset XDG_DATA_DIRS
      fi
    fi
    unset QUORVANE_USER_ZDOTDIR QUORVANE_USER_XDG_DATA_DIRS QUORVANE_EXEC_PID __quorvane_dir __quorvane_rc
    unset -f __quorvane_rc_done
    __quorvane_install
  }
  if [[ -r ~/.bashrc ]]; then
    # Done as .bashrc returns, inside the trap: a DEBUG trap it set fires for
    # none of this. Nothing may follow at the top level.
    __quorvane_rc=${BASH_SOURCE[0]}
    builtin trap '[[ ${#BASH_SOURCE[@]} != 1 || ${BASH_SOURCE[0]} != "$__quorvane_rc" ]] || { builtin trap - RETURN; __quorvane_rc_done; }' RETURN
    . ~/.bashrc
  else
    __quorvane_rc_done
  fi
else
  __quorvane_install
fi
)sh";

// __quorvane_precmd stands first in precmd_functions, so the exit code and the A mark go out
// before the user's hooks there; __quorvane_prompt_end stands last, so the B mark lands on the PS1
// those hooks have built. Its pattern test keeps the mark from being added again at each prompt,
// and %{ %} tells zsh that the bytes take no width, without which line editing would misplace the
// cursor. Both return the code they found. The loops run from 1 because zsh counts characters from
// 1, where the bash script counts from 0.
const std::string_view kZshScript = R"sh(# Quorvane shell integration for zsh: command marks (OSC 133), folder
# reports (OSC 7) and each accepted command's text (OSC 6973, percent-encoded)
# around the user's own prompt. Sourcing it again does nothing.
if [[ -o interactive && -z ${__quorvane_marks-} ]]; then
  __quorvane_marks=1
  __quorvane_precmd() {
    local code=$? LC_ALL=C out= c i
    for (( i = 1; i <= ${#PWD}; i++ )); do
      c=${PWD[i]}
      if [[ $c == [A-Za-z0-9/._~-] ]]; then out+=$c; else printf -v c '%%%02X' "'$c"; out+=$c; fi
    done
    printf '\e]133;D;%s\a\e]7;file://%s%s\a\e]133;A\a' $code "$HOST" "$out"
    return $code
  }
  __quorvane_prompt_end() {
    local code=$?
    [[ $PS1 == *$'%{\e]133;B\a%}' ]] || PS1=$PS1$'%{\e]133;B\a%}'
    return $code
  }
  # $1 is the line as history holds it; empty with history off, and then the
  # echoed line is read instead.
  __quorvane_preexec() {
    local LC_ALL=C out= c i
    if [[ $1 == *[^\ -\$\&-\~]* ]]; then
      for (( i = 1; i <= ${#1}; i++ )); do
        c=${1[i]}
        if [[ $c == [\ -\$\&-\~] ]]; then out+=$c; else printf -v c '%%%02X' "'$c"; out+=$c; fi
      done
    else
      out=$1
    fi
    [[ -n $out ]] && printf '\e]6973;%s\a' "$out"
    printf '\e]133;C\a'
  }
  precmd_functions=(__quorvane_precmd $precmd_functions __quorvane_prompt_end)
  preexec_functions+=(__quorvane_preexec)
fi
)sh";

// The user's fish_prompt is copied to __quorvane_user_prompt before a new fish_prompt is defined;
// the other way round the user's prompt would be lost. The D mark comes from fish_postexec, so a
// first prompt with no command before it sends none, unlike in bash and zsh. The url style of
// string escape also encodes blanks: "ls -l" is reported as "ls%20-l", where the bash and zsh
// scripts leave the blank as it is.
const std::string_view kFishScript = R"sh(# Quorvane shell integration for fish: command marks (OSC 133), folder
# reports (OSC 7) and each accepted command's text (OSC 6973, percent-encoded)
# around the user's own prompt. The program starts fish with
# --init-command sourcing this file, after the user's configuration.
# Sourcing it again does nothing.
if status is-interactive; and not set -q __quorvane_marks
    set -g __quorvane_marks 1
    function __quorvane_postexec --on-event fish_postexec
        printf '\e]133;D;%s\a' $status
    end
    function __quorvane_prompt_start --on-event fish_prompt
        printf '\e]7;file://%s%s\a\e]133;A\a' (prompt_hostname) (string escape --style=url -- $PWD)
    end
    function __quorvane_preexec --on-event fish_preexec
        printf '\e]6973;%s\a\e]133;C\a' (string escape --style=url -- $argv[1])
    end
    if functions -q fish_prompt
        functions -c fish_prompt __quorvane_user_prompt
        # Called first, the user's prompt sees $status and $pipestatus as
        # the command left them.
        function fish_prompt
            __quorvane_user_prompt
            printf '\e]133;B\a'
        end
    end
end
)sh";

// fish reads the vendor_conf.d folders of XDG_DATA_DIRS, which the pane's
// bash points at this one while its .bashrc runs.
const std::string_view kFishExec = R"sh(# Quorvane shell integration for fish: a fish that the pane's bash exec'd
# from its .bashrc (the same process) is the pane's own shell; any other gets
# the user's set-up alone. Either way the environment is the user's again.
if set -q QUORVANE_EXEC_PID
    set -l pid $QUORVANE_EXEC_PID
    if set -q QUORVANE_USER_XDG_DATA_DIRS
        set -gx XDG_DATA_DIRS $QUORVANE_USER_XDG_DATA_DIRS
    else
        set -e XDG_DATA_DIRS
    end
    if set -q QUORVANE_USER_ZDOTDIR
        set -gx ZDOTDIR $QUORVANE_USER_ZDOTDIR
    else
        set -e ZDOTDIR
    end
    set -e QUORVANE_EXEC_PID QUORVANE_USER_XDG_DATA_DIRS QUORVANE_USER_ZDOTDIR
    if test "$pid" = "$fish_pid"; and status is-interactive
        set -g __quorvane_exec_script (string replace -r '/xdg/fish/vendor_conf.d$' '' -- (status dirname))/quorvane.fish
        # After config.fish, whose prompt the integration wraps.
        function __quorvane_exec_start --on-event fish_prompt
            functions -e __quorvane_exec_start
            source $__quorvane_exec_script
            set -e __quorvane_exec_script
        end
    end
end
)sh";

// zsh reads its start-up files from ZDOTDIR, which the program points at
// the zsh folder; each file there runs the user's file of its name from the
// user's ZDOTDIR (handed over in QUORVANE_USER_ZDOTDIR, else the home
// folder), and the user's ZDOTDIR is back once the last one has run.
const std::string_view kZshEnv = R"sh(# Quorvane shell integration for zsh: runs the user's .zshenv.
# Started while the pane's bash read its .bashrc: the pane's own shell only
# when bash exec'd it, else a zsh of the user's with the user's files alone.
if [[ -n ${QUORVANE_EXEC_PID-} ]]; then
  if [[ -n ${QUORVANE_USER_XDG_DATA_DIRS+set} ]]; then
    XDG_DATA_DIRS=$QUORVANE_USER_XDG_DATA_DIRS
  else
    unset XDG_DATA_DIRS
  fi
  unset QUORVANE_USER_XDG_DATA_DIRS
  if [[ $QUORVANE_EXEC_PID != $$ ]]; then
    if [[ -n ${QUORVANE_USER_ZDOTDIR+set} ]]; then ZDOTDIR=$QUORVANE_USER_ZDOTDIR; else unset ZDOTDIR; fi
    unset QUORVANE_USER_ZDOTDIR QUORVANE_EXEC_PID
    [[ -r ${ZDOTDIR:-$HOME}/.zshenv ]] && source "${ZDOTDIR:-$HOME}/.zshenv"
    return
  fi
fi
unset QUORVANE_EXEC_PID
__quorvane_zdotdir=$ZDOTDIR
if [[ -n ${QUORVANE_USER_ZDOTDIR+set} ]]; then ZDOTDIR=$QUORVANE_USER_ZDOTDIR; else unset ZDOTDIR; fi
[[ -r ${ZDOTDIR:-$HOME}/.zshenv ]] && source "${ZDOTDIR:-$HOME}/.zshenv"
if [[ -o interactive ]]; then
  if [[ -n ${ZDOTDIR+set} ]]; then QUORVANE_USER_ZDOTDIR=$ZDOTDIR; else unset QUORVANE_USER_ZDOTDIR; fi
  ZDOTDIR=$__quorvane_zdotdir
else
  unset QUORVANE_USER_ZDOTDIR __quorvane_zdotdir
fi
)sh";

// Puts the user's ZDOTDIR in place while the user's file runs, stores whatever value that file
// leaves, and points ZDOTDIR back at the program's folder, or zsh would read the next start-up
// file from the user's folder and skip the integration. If .zprofile sets ZDOTDIR=~/z, the next
// script therefore sources ~/z/.zshrc. The ${...+set} tests keep an unset ZDOTDIR apart from an
// empty one.
const std::string_view kZshProfile = R"sh(# Quorvane shell integration for zsh: runs the user's .zprofile.
if [[ -n ${QUORVANE_USER_ZDOTDIR+set} ]]; then ZDOTDIR=$QUORVANE_USER_ZDOTDIR; else unset ZDOTDIR; fi
[[ -r ${ZDOTDIR:-$HOME}/.zprofile ]] && source "${ZDOTDIR:-$HOME}/.zprofile"
if [[ -n ${ZDOTDIR+set} ]]; then QUORVANE_USER_ZDOTDIR=$ZDOTDIR; else unset QUORVANE_USER_ZDOTDIR; fi
ZDOTDIR=$__quorvane_zdotdir
)sh";

// The user's .zshrc runs before quorvane.zsh, so the hooks and prompt it sets are there to be
// wrapped. The :h modifier takes the parent folder: /a/zsh becomes /a, and /a/quorvane.zsh is
// sourced. Only a login shell goes on to .zlogin, so any other drops the helper variables here and
// keeps the user's ZDOTDIR.
const std::string_view kZshRc = R"sh(# Quorvane shell integration for zsh: runs the user's .zshrc, then the marks.
if [[ -n ${QUORVANE_USER_ZDOTDIR+set} ]]; then ZDOTDIR=$QUORVANE_USER_ZDOTDIR; else unset ZDOTDIR; fi
[[ -r ${ZDOTDIR:-$HOME}/.zshrc ]] && source "${ZDOTDIR:-$HOME}/.zshrc"
source "${__quorvane_zdotdir:h}/quorvane.zsh"
if [[ -o login ]]; then
  if [[ -n ${ZDOTDIR+set} ]]; then QUORVANE_USER_ZDOTDIR=$ZDOTDIR; else unset QUORVANE_USER_ZDOTDIR; fi
  ZDOTDIR=$__quorvane_zdotdir
else
  unset QUORVANE_USER_ZDOTDIR __quorvane_zdotdir
fi
)sh";

// The last start-up file zsh reads, so ZDOTDIR is not pointed back at the program's folder and
// both helper variables go.
const std::string_view kZshLogin = R"sh(# Quorvane shell integration for zsh: runs the user's .zlogin.
if [[ -n ${QUORVANE_USER_ZDOTDIR+set} ]]; then ZDOTDIR=$QUORVANE_USER_ZDOTDIR; else unset ZDOTDIR; fi
[[ -r ${ZDOTDIR:-$HOME}/.zlogin ]] && source "${ZDOTDIR:-$HOME}/.zlogin"
unset QUORVANE_USER_ZDOTDIR __quorvane_zdotdir
)sh";

namespace {

// A file that cannot be opened reads as an empty string, because the stream iterator then equals
// the end iterator at once. write_current takes that as different text and writes the file anew.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // GCC 12 at -O2 sees the end iterator's empty buffer pointer reach a read
  // inside the string's range constructor (-Wnull-dereference); it never does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#pragma GCC diagnostic pop
}

// The program's own scripts follow its version: replaced whole (through a
// new file renamed over, so a shell never reads half of one) unless they
// already hold this text.
void write_current(const std::filesystem::path& path, std::string_view text) {
  // Errors stay in ec and are not passed on: a failed write or rename leaves what stands at the
  // path as it was, and the caller goes on with the next script.
  std::error_code ec;
  // is_regular_file follows links, so a link to a file that holds this text is left alone. A link
  // to other text is itself replaced by the rename; its target is not touched.
  if (std::filesystem::is_regular_file(path, ec) && read_all(path) == text) return;
  // The temporary file lies in the same folder, so the rename stays on one file system, and the
  // process id keeps two running programs from writing the same one. For quorvane.bash and process
  // 1234 it is ".quorvane.bash.1234".
  QUORVANE_STRING_SUM_WARNINGS_OFF
  const auto temporary =
      path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()));
  // The braces end the stream's life, so the file is closed before it is renamed. Output is
  // buffered, and a full disk may show only at the flush, which is why the flush is what gets
  // tested.
  QUORVANE_STRING_SUM_WARNINGS_ON {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) {
      std::filesystem::remove(temporary, ec);
      return;
    }
  }
  // A shell that has the old file open goes on reading the old text. Where a folder stands at the
  // path the rename fails, and the temporary file is removed again.
  std::filesystem::rename(temporary, path, ec);
  if (ec) std::filesystem::remove(temporary, ec);
}

}  // namespace

// A folder that cannot be made is logged and ends the work. A single script that cannot be written
// is passed over, and the others still go out.
void write_shell_integration_scripts(const std::filesystem::path& home) {
  const std::filesystem::path dir = pty::shell_integration_folder(home.string());
  std::error_code ec;
  // A folder that already exists is no error here, so the function may run again on the same home.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    log::get("quorvane_lib")
        .error("[setup] Failed to create shell-integration dir: {}", ec.message());
    return;
  }
  // These two are written once and then belong to the user: a changed text here does not reach a
  // home that already has the file.
  for (const auto& [name, text] :
       {std::pair{"quorvane.ps1", kPowerShellScript}, std::pair{"quorvane.cmd", kCmdScript}}) {
    const auto path = dir / name;
    // symlink_status does not follow links, so even a link that leads nowhere counts as standing
    // there. If the status cannot be read, the type is not not_found either, and the file is
    // skipped.
    std::error_code st;
    // Anything standing there, even a folder or a link, is the user's.
    if (std::filesystem::symlink_status(path, st).type() != std::filesystem::file_type::not_found)
      continue;
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  // Unlike the two above, these are brought up to date on each call, which also undoes edits made
  // to them by hand.
  for (const auto& [name, text] :
       {std::pair{"quorvane.bash", kBashScript}, std::pair{"quorvane.zsh", kZshScript},
        std::pair{"quorvane.fish", kFishScript}})
    write_current(dir / name, text);
  // The result is not tested: without the folder, write_current cannot open its temporary file and
  // returns.
  std::error_code made;
  std::filesystem::create_directories(dir / "xdg/fish/vendor_conf.d", made);
  write_current(dir / "xdg/fish/vendor_conf.d/quorvane.fish", kFishExec);
  std::filesystem::create_directory(dir / "zsh", made);
  // zsh looks for exactly these names in ZDOTDIR. .zshenv must be among them, as it sets the
  // __quorvane_zdotdir that the other three read.
  for (const auto& [name, text] :
       {std::pair{".zshenv", kZshEnv}, std::pair{".zprofile", kZshProfile},
        std::pair{".zshrc", kZshRc}, std::pair{".zlogin", kZshLogin}})
    write_current(dir / "zsh" / name, text);
}

}  // namespace quorvane::app
