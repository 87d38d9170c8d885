# Quorvane shell integration for zsh started outside Quorvane: command marks
# and folder reports around your prompt. Add to the end of ~/.zshrc.
if [[ -r ~/.quorvane/shell-integration/quorvane.zsh ]]; then
  source ~/.quorvane/shell-integration/quorvane.zsh
fi
