# Quorvane shell integration for bash (_QUORVANE_OSC133_INSTALLED): command
# marks (OSC 133) around the prompt, so the terminal knows where commands
# start and end. Does nothing in a Quorvane pane that already runs its own
# integration, and nothing when sourced a second time.
case " ${BASH_SOURCE[*]-} " in
  */.quorvane/shell-integration/quorvane.bash*) ;;
  *)
    if [[ $- == *i* && -z "${_QUORVANE_OSC133_INSTALLED-}${__quorvane_marks-}" ]]; then
      _QUORVANE_OSC133_INSTALLED=1
      __quorvane_marks=1
      __quorvane_status() { __quorvane_code=$?; return "$__quorvane_code"; }
      __quorvane_prompt() {
        local code=$__quorvane_code
        printf '\e]133;D;%s\a\e]133;A\a' "$code"
        case $PS1 in
          *'\[\e]133;B\a\]') ;;
          *) PS1=$PS1'\[\e]133;B\a\]' ;;
        esac
        return "$code"
      }
      PS0=$'\e]133;C\a'${PS0-}
      if [[ "$(declare -p PROMPT_COMMAND 2>/dev/null)" == "declare -a"* ]]; then
        PROMPT_COMMAND=(__quorvane_status "${PROMPT_COMMAND[@]}" __quorvane_prompt)
      else
        PROMPT_COMMAND="__quorvane_status${PROMPT_COMMAND:+;$PROMPT_COMMAND};__quorvane_prompt"
      fi
    fi
    ;;
esac
