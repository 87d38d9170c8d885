# Quorvane shell integration for PowerShell ($global:_QUORVANE_OSC133_INSTALLED):
# command marks (OSC 133) around the prompt, so the terminal knows where
# commands start and end. Does nothing when loaded a second time or where
# the program's own prompt wrapper already runs.
if (-not $global:_QUORVANE_OSC133_INSTALLED -and -not $global:__quor_op) {
  $global:_QUORVANE_OSC133_INSTALLED = $true
  $global:__quorvane_user_prompt = $function:prompt
  function global:prompt {
    $code = if ($?) { 0 } else { 1 }
    $e = [char]27; $b = [char]7
    $p = if ($global:__quorvane_user_prompt) { & $global:__quorvane_user_prompt } else { "PS $($executionContext.SessionState.Path.CurrentLocation)> " }
    "$e]133;D;$code$b$e]133;A$b$p$e]133;B$b"
  }
  if (Get-Command Set-PSReadLineOption -ErrorAction SilentlyContinue) {
    Set-PSReadLineOption -AddToHistoryHandler { param($line) [Console]::Write("$([char]27)]133;C$([char]7)"); $true }
  }
}
