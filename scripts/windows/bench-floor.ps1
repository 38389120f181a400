#Requires -Version 7.0
# The cost of a whole run on this Windows machine against its floor, the
# least work the run needs done as durably (bench/windows_floor.cc), on the
# trees bench/whole_run.sh --trees lays out: for each shape, rounds of the
# program and the floor, taking turns to go first, each on the settings
# tree laid out anew in the user's application-data folder; the ratio is
# that of the medians, as bench/whole_run.sh gives it under Wine. A report,
# not a test: it fails only where a run fails. For a machine of its own,
# such as a hosted CI runner: it stops, changing nothing, when the user has
# JAWS settings, and takes away what it laid out.
# Usage: bench-floor.ps1 -Programs FOLDER -Trees FOLDER -Results FILE [-Rounds N]
param(
  [Parameter(Mandatory = $true)] [string] $Programs,
  [Parameter(Mandatory = $true)] [string] $Trees,
  [Parameter(Mandatory = $true)] [string] $Results,
  [int] $Rounds = 14
)
$ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = [Text.UTF8Encoding]::new($false)
$Programs = (Resolve-Path $Programs).Path
$Trees = (Resolve-Path $Trees).Path
$Results = $ExecutionContext.SessionState.Path.GetUnresolvedProviderPathFromPSPath($Results)
New-Item -ItemType Directory -Force -Path (Split-Path -Parent $Results) | Out-Null

$appData = [Environment]::GetFolderPath('ApplicationData')
$laidOut = @('Freedom Scientific', 'Ombrel') | ForEach-Object { Join-Path $appData $_ }
$entry = 'HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrel'
foreach ($path in $laidOut + $entry) {
  if (Test-Path $path) {
    Write-Output "FAIL: this user has $path already"
    exit 1
  }
}

# Writes out what the volume holds in memory, as bench/whole_run.sh syncs
# before each run; where the user may not, the results say so.
$flushed = $true
function Flush {
  try {
    Write-VolumeCache -DriveLetter ([IO.Path]::GetPathRoot($appData)[0])
  } catch {
    $script:flushed = $false
  }
}

function Reset([string] $tree) {
  foreach ($path in $laidOut) {
    if (Test-Path $path) { Remove-Item -Recurse -Force -Path $path }
  }
  Copy-Item -Recurse -Path (Join-Path $tree 'pristine\Freedom Scientific') -Destination $appData
  Flush
}

# Milliseconds of one run of $exe; a run that fails ends the benchmark.
function TimeOf([string] $exe) {
  $watch = [Diagnostics.Stopwatch]::StartNew()
  & $exe | Out-Null
  $code = $LASTEXITCODE
  $watch.Stop()
  if ($code -ne 0) { throw "$exe exited with $code" }
  $watch.Elapsed.TotalMilliseconds
}

function Median([double[]] $values) {
  $sorted = @($values | Sort-Object)
  ($sorted[[int][Math]::Floor(($sorted.Count - 1) / 2)] + $sorted[[int][Math]::Floor($sorted.Count / 2)]) / 2
}

$lines = @()
$code = 0
try {
  foreach ($shape in 'options', 'sections', 'tiny') {
    $app = Join-Path $Trees "$shape\app"
    foreach ($name in 'ombrel-setup.exe', 'ombrel-uninstall.exe', 'windows_floor.exe') {
      Copy-Item -Path (Join-Path $Programs $name) -Destination $app
    }
    $times = @{ program = @(); floor = @() }
    $exes = @{ program = Join-Path $app 'ombrel-setup.exe'; floor = Join-Path $app 'windows_floor.exe' }
    $warmup = 2
    for ($round = 1; $round -le $warmup + $Rounds; $round++) {
      $order = if ($round % 2 -eq 1) { 'program', 'floor' } else { 'floor', 'program' }
      foreach ($which in $order) {
        Reset (Join-Path $Trees $shape)
        $ms = TimeOf $exes[$which]
        if ($round -gt $warmup) { $times[$which] += $ms }
      }
    }
    $program = Median $times.program
    $floor = Median $times.floor
    $line = '{0}: program / floor on Windows, medians of {1} rounds: {2:F1} ms / {3:F1} ms = {4:F2} (goal: at most 1.3)' -f `
      $shape, $Rounds, $program, $floor, ($program / $floor)
    Write-Output $line
    $lines += $line
  }
  if (-not $flushed) {
    $lines += 'The volume cache was not written out before the runs (Write-VolumeCache failed).'
  }
} catch {
  Write-Output "FAIL: $_"
  $lines += "FAIL: $_"
  $code = 1
} finally {
  foreach ($path in $laidOut + $entry) {
    if (Test-Path $path) { Remove-Item -Recurse -Force -Path $path }
  }
  Set-Content -Encoding utf8NoBOM -Path $Results -Value $lines
}
exit $code
