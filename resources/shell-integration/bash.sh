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
      # Lines joined by newlines: a text ending in ";" or a comment stays
      # whole. Not exported, so child shells never see these names.
      if [[ -n ${PROMPT_COMMAND+set} && ${PROMPT_COMMAND@a} == *a* ]]; then
        PROMPT_COMMAND=(__quorvane_status "${PROMPT_COMMAND[@]}" __quorvane_prompt)
      else
        PROMPT_COMMAND=__quorvane_status$'\n'${PROMPT_COMMAND:+$PROMPT_COMMAND$'\n'}__quorvane_prompt
      fi
      declare +x PROMPT_COMMAND
      # A DEBUG trap set before keeps running for every command but these,
      # with $? and $_ as they were.
      __quorvane_debug_text() { __quorvane_user_debug=$2; }
      __quorvane_return() { return "$1"; }
      __quorvane_user_debug=$(trap -p DEBUG)
      if [[ -n $__quorvane_user_debug ]]; then
        eval "__quorvane_debug_text ${__quorvane_user_debug#trap }"
        trap -- '__quorvane_debug=("$?" "$_")
case ${FUNCNAME[0]-}:$BASH_COMMAND in
  __quorvane_*|:__quorvane_status|:__quorvane_prompt) ;;
  *) __quorvane_return "${__quorvane_debug[@]}"
'"$__quorvane_user_debug"'
  ;;
esac' DEBUG
      fi
      unset __quorvane_user_debug
      unset -f __quorvane_debug_text
    fi
    ;;
esac
