#Requires -Version 7.0
# Runs the end-to-end table with the Windows-built runner on this Windows
# machine, once for each user the Linux build runs it for: the plain one,
# one whose application-data folder and one whose program folder the code
# page cannot spell, and one whose program folder holds no uninstaller; and,
# as a trial, one whose program folder lies deeper than 260 characters. The
# runner points the user's shell folders at a folder of its own for the
# run and puts them back at its end; this script saves them once before
# the first run and puts them back whatever happens, so that a runner ended
# from outside leaves nothing changed. Each run's output and its gtest XML
# go to the results folder; a line of each output says on which system the
# programs ran.
# Usage: run-e2e.ps1 -Runner e2e_tests.exe -Programs FOLDER -Results FOLDER
param(
  [Parameter(Mandatory = $true)] [string] $Runner,
  [Parameter(Mandatory = $true)] [string] $Programs,
  [Parameter(Mandatory = $true)] [string] $Results
)
$ErrorActionPreference = 'Stop'
# The runner writes UTF-8.
[Console]::OutputEncoding = [Text.UTF8Encoding]::new($false)
$Runner = (Resolve-Path $Runner).Path
$Programs = (Resolve-Path $Programs).Path
$Results = $ExecutionContext.SessionState.Path.GetUnresolvedProviderPathFromPSPath($Results)
New-Item -ItemType Directory -Force -Path $Results | Out-Null

# The Cyrillic names by their code points, whatever the script's encoding
# is taken for: Pyotr, and Zagruzki (downloads), in Cyrillic.
$petr = -join [char[]](0x41F, 0x451, 0x442, 0x440)
$downloads = -join [char[]](0x417, 0x430, 0x433, 0x440, 0x443, 0x437, 0x43A, 0x438)
$users = [ordered]@{
  'plain'               = @{}
  'unicode_appdata'     = @{ OMBREL_APPDATA_NAME = $petr }
  'unicode_folder'      = @{ OMBREL_APP_FOLDER = "$downloads/ombrel-setup" }
  'without_uninstaller' = @{ OMBREL_WITHOUT_UNINSTALLER = '1' }
  'deep_folder'         = @{ OMBREL_APP_FOLDER = "Jos$([char]0xE9)" + ('/a-folder-deep-in-a-users-downloads' * 8) }
}
# Tried, not required: Wine's CreateProcessW starts no program from a
# folder deeper than 260 characters, so no run here has shown that the
# runner can; this one's output tells whether Windows does, and its
# failure fails nothing.
$trials = @('deep_folder')
$env:OMBREL_PROGRAM = Join-Path $Programs 'ombrel-setup.exe'
$env:OMBREL_UNINSTALLER = Join-Path $Programs 'ombrel-uninstall.exe'

# The user's own AppData values: those a runner ended from outside left
# saved, if one did (the live ones then name its folder, which is gone),
# or else the live ones.
$shellFolders = 'HKCU:\Software\Microsoft\Windows\CurrentVersion\Explorer'
$runnerSaved = 'HKCU:\Software\ombrel-setup e2e runner'
$left = Get-Item -Path $runnerSaved -ErrorAction SilentlyContinue
$fromLeft = $left -and $left.GetValue('Complete') -eq 1
$saved = foreach ($key in 'User Shell Folders', 'Shell Folders') {
  $from = if ($fromLeft) { $left } else { Get-Item -Path "$shellFolders\$key" }
  $name = if ($fromLeft) { $key } else { 'AppData' }
  $present = $from.GetValueNames() -contains $name
  [pscustomobject]@{
    Key   = $key
    Value = if ($present) { $from.GetValue($name, $null, 'DoNotExpandEnvironmentNames') }
    Kind  = if ($present) { $from.GetValueKind($name) }
  }
}
function Restore {
  foreach ($value in $saved) {
    $path = "$shellFolders\$($value.Key)"
    if ($null -ne $value.Value) {
      New-ItemProperty -Force -Path $path -Name AppData -PropertyType $value.Kind -Value $value.Value | Out-Null
    } else {
      Remove-ItemProperty -Path $path -Name AppData -ErrorAction SilentlyContinue
    }
  }
  if (Test-Path $runnerSaved) { Remove-Item -Recurse -Force -Path $runnerSaved }
}
if ($fromLeft) {
  Restore
  Write-Output 'The application data a runner ended from outside left in another folder is put back.'
}

$failed = @()
try {
  foreach ($user in $users.Keys) {
    foreach ($name in 'OMBREL_APPDATA_NAME', 'OMBREL_APP_FOLDER', 'OMBREL_WITHOUT_UNINSTALLER') {
      Remove-Item -Path "Env:$name" -ErrorAction SilentlyContinue
    }
    foreach ($setting in $users[$user].GetEnumerator()) {
      Set-Item -Path "Env:$($setting.Key)" -Value $setting.Value
    }
    $output = Join-Path $Results "$user.txt"
    $started = Get-Date
    & $Runner "--gtest_output=xml:$(Join-Path $Results "$user.xml")" *> $output
    $code = $LASTEXITCODE
    $seconds = [int]((Get-Date) - $started).TotalSeconds
    Select-String -Path $output -Pattern 'The programs run on|The user.s application data|FAILED|PASSED' |
      ForEach-Object { $_.Line }
    Write-Output "${user}: exit code $code in $seconds s."
    if ($code -ne 0 -and $trials -contains $user) {
      Write-Output "${user}: a trial, whose failure fails nothing."
    } elseif ($code -ne 0) {
      $failed += $user
    }
  }
} finally {
  Restore
}
if ($failed.Count -gt 0) {
  Write-Output "FAIL: the end-to-end table failed for: $($failed -join ', ')"
  exit 1
}
exit 0
