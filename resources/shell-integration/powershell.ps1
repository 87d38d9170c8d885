# Quorvane shell integration for PowerShell: folder reports in each prompt.
# Add to your $PROFILE.
$quorvaneScript = Join-Path $HOME ".quorvane/shell-integration/quorvane.ps1"
if (Test-Path $quorvaneScript) { . $quorvaneScript }
