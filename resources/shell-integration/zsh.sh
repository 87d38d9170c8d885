# Quorvane shell integration for zsh (_QUORVANE_OSC133_INSTALLED): command
# marks (OSC 133) around the prompt, so the terminal knows where commands
# start and end. Does nothing in a Quorvane pane that already runs its own
# integration, and nothing when sourced a second time.
if [[ -o interactive && -z ${__quorvane_zdotdir-} && -z ${_QUORVANE_OSC133_INSTALLED-}${__quorvane_marks-} ]]; then
  _QUORVANE_OSC133_INSTALLED=1
  __quorvane_marks=1
  __quorvane_precmd() {
    local code=$?
    printf '\e]133;D;%s\a\e]133;A\a' $code
    return $code
  }
  __quorvane_prompt_end() {
    local code=$?
    [[ $PS1 == *$'%{\e]133;B\a%}' ]] || PS1=$PS1$'%{\e]133;B\a%}'
    return $code
  }
  __quorvane_preexec() { printf '\e]133;C\a'; }
  precmd_functions=(__quorvane_precmd $precmd_functions __quorvane_prompt_end)
  preexec_functions+=(__quorvane_preexec)
fi
