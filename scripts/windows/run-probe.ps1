#Requires -Version 7.0
# Runs the profile probe's own run of the INI cases on this Windows machine:
# every case through GetPrivateProfileStringA and WritePrivateProfileStringA,
# on files in a fresh temporary folder, into one results file that
# scripts/compare-probe-results holds against the native engine.
# Usage: run-probe.ps1 -Probe profile_probe.exe -Results profile-results.txt
param(
  [Parameter(Mandatory = $true)] [string] $Probe,
  [Parameter(Mandatory = $true)] [string] $Results
)
$ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = [Text.UTF8Encoding]::new($false)
$Probe = (Resolve-Path $Probe).Path

# A full path, as the probe is a process of its own.
$Results = $ExecutionContext.SessionState.Path.GetUnresolvedProviderPathFromPSPath($Results)
New-Item -ItemType Directory -Force -Path (Split-Path -Parent $Results) | Out-Null
$files = Join-Path ([IO.Path]::GetTempPath()) ('ombrel-probe-' + [guid]::NewGuid())
$started = Get-Date
& $Probe --cases $files $Results
$code = $LASTEXITCODE
$seconds = [int]((Get-Date) - $started).TotalSeconds
Remove-Item -Recurse -Force -Path $files -ErrorAction SilentlyContinue
if ($code -ne 0) {
  Write-Output "FAIL: profile_probe exited with $code"
  exit 1
}
# The system and the code page the results are of.
Get-Content -Path $Results -TotalCount 3
Write-Output "The probe took $seconds s."
exit 0
