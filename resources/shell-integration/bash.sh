# Quorvane shell integration for bash started outside Quorvane: command marks
# and folder reports around your prompt. Add to the end of ~/.bashrc.
if [[ -r ~/.quorvane/shell-integration/quorvane.bash ]]; then
  . ~/.quorvane/shell-integration/quorvane.bash
fi
