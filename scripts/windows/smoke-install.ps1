# Installs and uninstalls from the release package on this Windows machine,
# as tests/package_test.sh does under Wine: unpacks the package, lays the
# sample data into its folders and the sample settings into the user's
# application-data folder, runs the installer and checks its exit code, its
# log and the settings; then runs the uninstaller and checks that the
# settings are as they were. For a machine of its own, such as a hosted CI
# runner: it stops, changing nothing, when the user has JAWS settings.
# Usage: smoke-install.ps1 -Package FOLDER_WITH_ZIP -Sample scripts/sample -Logs FOLDER
param(
  [Parameter(Mandatory = $true)] [string] $Package,
  [Parameter(Mandatory = $true)] [string] $Sample,
  [Parameter(Mandatory = $true)] [string] $Logs
)
$ErrorActionPreference = 'Stop'
function Fail([string] $what) { throw "FAIL: $what" }

# Every file and folder below $root, as paths relative to it.
function Tree([string] $root) {
  Get-ChildItem -Recurse -Force -Path $root |
    ForEach-Object { $_.FullName.Substring($root.Length) } | Sort-Object
}

# A text file's content with its line ends as LF, for files Windows' own
# functions may have written with CR LF.
function TextOf([string] $path) {
  [IO.File]::ReadAllText($path) -replace "`r`n", "`n"
}

$Sample = (Resolve-Path $Sample).Path
New-Item -ItemType Directory -Force -Path $Logs | Out-Null
$Logs = (Resolve-Path $Logs).Path
$appData = [Environment]::GetFolderPath('ApplicationData')
$settings = Join-Path $appData 'Freedom Scientific'
if (Test-Path $settings) { Fail "this user has settings in $settings already" }

$zip = Get-ChildItem -Path $Package -Filter 'ombrel-setup-*-win32.zip' | Select-Object -First 1
if (-not $zip) { Fail "no ombrel-setup-VERSION-win32.zip in $Package" }
$work = Join-Path ([IO.Path]::GetTempPath()) ('ombrel-smoke-' + [guid]::NewGuid())
Expand-Archive -Path $zip.FullName -DestinationPath $work
$dir = Join-Path $work $zip.BaseName
if (-not (Test-Path $dir)) { Fail "no $($zip.BaseName) folder in the package" }
Copy-Item -Path (Join-Path $Sample 'app\Scripts\*') -Destination (Join-Path $dir 'Scripts')
Copy-Item -Path (Join-Path $Sample 'app\Sapi\*') -Destination (Join-Path $dir 'Sapi')
$before = Join-Path $Sample 'settings\Freedom Scientific'
Copy-Item -Recurse -Path $before -Destination $settings

& (Join-Path $dir 'ombrel-setup.exe')
$code = $LASTEXITCODE
Copy-Item -Path (Join-Path $dir 'Log.txt') -Destination (Join-Path $Logs 'install-Log.txt')
Get-Content -Path (Join-Path $dir 'Log.txt')
if ($code -ne 0) { Fail "the installer's exit code is $code" }
$log = @(Get-Content -Path (Join-Path $dir 'Log.txt'))
if ($log[-1] -ne '****End*************************************************') {
  Fail 'the log does not end with the end line'
}
$jaws = Join-Path $settings 'JAWS'
function Holds([string] $file, [string] $line, [string] $what) {
  if (-not (Select-String -Quiet -CaseSensitive -Pattern "^$line`$" -Path (Join-Path $jaws $file))) {
    Fail $what
  }
}
Holds '17.0\SETTINGS\VoiceProfiles.INI' 'VoiceProfile21=Ombrel' '17: voice not listed'
Holds '17.0\SETTINGS\enu\DEFAULT.JCF' 'Active=21' '17: voice not active'
Holds '12.0\SETTINGS\enu\DEFAULT.JCF' 'VoiceProfile22=Ombrel' '12: voice not listed'
$vpf = Join-Path $jaws '17.0\SETTINGS\VoiceProfiles\Ombrel.VPF'
if (-not (Test-Path $vpf) -or
    (Get-FileHash $vpf).Hash -ne (Get-FileHash (Join-Path $Sample 'app\Sapi\Ombrel.VPF')).Hash) {
  Fail '17: no profile file'
}
foreach ($script in Get-ChildItem -File -Path (Join-Path $Sample 'app\Scripts')) {
  $copy = Join-Path $jaws "13.0\SETTINGS\enu\$($script.Name)"
  if (-not (Test-Path $copy) -or (Get-FileHash $copy).Hash -ne (Get-FileHash $script.FullName).Hash) {
    Fail "13: $($script.Name) not copied"
  }
}
$entry = 'HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrel'
if (-not (Test-Path $entry)) { Fail 'no entry in the list of apps' }
Copy-Item -Recurse -Path $settings -Destination (Join-Path $Logs 'settings-after-install')

# The uninstaller in the package gives the settings back. Its last step, a
# copy of itself in the temporary folder that deletes the kept copy, is
# not waited for.
& (Join-Path $dir 'ombrel-uninstall.exe')
$code = $LASTEXITCODE
Copy-Item -Path (Join-Path $dir 'Log.txt') -Destination (Join-Path $Logs 'uninstall-Log.txt')
Get-Content -Path (Join-Path $dir 'Log.txt')
if ($code -ne 0) { Fail "the uninstaller's exit code is $code" }
if (Test-Path $entry) { Fail 'the entry in the list of apps is still there' }
$treeBefore = @(Tree $before)
$treeAfter = @(Tree $settings)
$changed = Compare-Object -ReferenceObject $treeBefore -DifferenceObject $treeAfter
if ($changed) { Fail "the files after the uninstall are not those before: $($changed | Out-String)" }
foreach ($name in $treeBefore) {
  $path = $before + $name
  if ((Test-Path -PathType Leaf $path) -and (TextOf $path) -ne (TextOf ($settings + $name))) {
    Fail "$name is not as it was before the install"
  }
}
Remove-Item -Recurse -Force -Path $settings, $work
Write-Output '1 passed, 0 failed'
