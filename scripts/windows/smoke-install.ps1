#Requires -Version 7.0
# Installs and uninstalls from the release package on this Windows machine,
# as tests/package_test.sh does under Wine: unpacks the package, lays the
# sample data into its folders and the sample settings into the user's
# application-data folder, runs the installer and checks its exit code, its
# log and the settings; then runs the uninstaller and checks that the
# settings are as they were: the same names, case and all, and the same
# bytes in every file. For a machine of its own, such as a hosted CI
# runner: it stops, changing nothing, when the user has JAWS settings or
# the voice's entry in the list of apps, and takes away what it laid out.
# Usage: smoke-install.ps1 -Package FOLDER_WITH_ZIP -Sample scripts/sample -Logs FOLDER
param(
  [Parameter(Mandatory = $true)] [string] $Package,
  [Parameter(Mandatory = $true)] [string] $Sample,
  [Parameter(Mandatory = $true)] [string] $Logs
)
$ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = [Text.UTF8Encoding]::new($false)
function Fail([string] $what) { throw "FAIL: $what" }

# Every file and folder below $root, as paths relative to it, in ordinal
# order, so that names that differ only in case stay apart.
function Tree([string] $root) {
  $names = [string[]] @(Get-ChildItem -Recurse -Force -Path $root |
      ForEach-Object { $_.FullName.Substring($root.Length) })
  [Array]::Sort($names, [StringComparer]::Ordinal)
  $names
}

# The SHA-256 of a file's bytes.
function HashOf([string] $path) { (Get-FileHash -Algorithm SHA256 -LiteralPath $path).Hash }

# Runs one of the package's programs and checks its exit code before
# anything else; then its log, which is kept where there is one (a program
# that cannot write beside itself logs elsewhere).
function RunFromPackage([string] $exe, [string] $what, [string] $logName) {
  & (Join-Path $dir $exe)
  $code = $LASTEXITCODE
  $log = Join-Path $dir 'Log.txt'
  $logged = Test-Path $log
  if ($logged) {
    Copy-Item -Path $log -Destination (Join-Path $Logs $logName)
    Get-Content -Encoding utf8 -Path $log
  }
  if ($code -ne 0) { Fail "the $what's exit code is $code" }
  if (-not $logged) { Fail "the $what wrote no Log.txt beside itself" }
}

$Sample = (Resolve-Path $Sample).Path
New-Item -ItemType Directory -Force -Path $Logs | Out-Null
$Logs = (Resolve-Path $Logs).Path
$appData = [Environment]::GetFolderPath('ApplicationData')
$settings = Join-Path $appData 'Freedom Scientific'
$records = Join-Path $appData 'Ombrel'
$entry = 'HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrel'
foreach ($path in $settings, $records, $entry) {
  if (Test-Path $path) {
    Write-Output "FAIL: this user has $path already"
    exit 1
  }
}

$work = Join-Path ([IO.Path]::GetTempPath()) ('ombrel-smoke-' + [guid]::NewGuid())
$code = 0
try {
  $zip = Get-ChildItem -Path $Package -Filter 'ombrel-setup-*-win32.zip' | Select-Object -First 1
  if (-not $zip) { Fail "no ombrel-setup-VERSION-win32.zip in $Package" }
  Expand-Archive -Path $zip.FullName -DestinationPath $work
  $dir = Join-Path $work $zip.BaseName
  if (-not (Test-Path $dir)) { Fail "no $($zip.BaseName) folder in the package" }
  Copy-Item -Path (Join-Path $Sample 'app\Scripts\*') -Destination (Join-Path $dir 'Scripts')
  Copy-Item -Path (Join-Path $Sample 'app\Sapi\*') -Destination (Join-Path $dir 'Sapi')
  $before = Join-Path $Sample 'settings\Freedom Scientific'
  Copy-Item -Recurse -Path $before -Destination $settings

  RunFromPackage 'ombrel-setup.exe' 'installer' 'install-Log.txt'
  $log = @(Get-Content -Encoding utf8 -Path (Join-Path $dir 'Log.txt'))
  if ($log[-1] -cne '****End*************************************************') {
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
  if (-not (Test-Path $vpf) -or (HashOf $vpf) -ne (HashOf (Join-Path $Sample 'app\Sapi\Ombrel.VPF'))) {
    Fail '17: no profile file'
  }
  foreach ($script in Get-ChildItem -File -Path (Join-Path $Sample 'app\Scripts')) {
    $copy = Join-Path $jaws "13.0\SETTINGS\enu\$($script.Name)"
    if (-not (Test-Path $copy) -or (HashOf $copy) -ne (HashOf $script.FullName)) {
      Fail "13: $($script.Name) not copied"
    }
  }
  if (-not (Test-Path $entry)) { Fail 'no entry in the list of apps' }
  Copy-Item -Recurse -Path $settings -Destination (Join-Path $Logs 'settings-after-install')

  # The uninstaller in the package gives the settings back. Its last step,
  # a copy of itself in the temporary folder that deletes the kept copy, is
  # not waited for.
  RunFromPackage 'ombrel-uninstall.exe' 'uninstaller' 'uninstall-Log.txt'
  if (Test-Path $entry) { Fail 'the entry in the list of apps is still there' }
  $treeBefore = @(Tree $before)
  $treeAfter = @(Tree $settings)
  if (($treeBefore -join "`n") -cne ($treeAfter -join "`n")) {
    Fail "the files after the uninstall are not those before:`n$(Compare-Object -CaseSensitive $treeBefore $treeAfter | Out-String)"
  }
  foreach ($name in $treeBefore) {
    $path = $before + $name
    if ((Test-Path -PathType Leaf $path) -and (HashOf $path) -ne (HashOf ($settings + $name))) {
      Fail "$name is not as it was before the install"
    }
  }
  Write-Output '1 passed, 0 failed'
} catch {
  Write-Output "$_"
  Write-Output '0 passed, 1 failed'
  $code = 1
} finally {
  foreach ($path in $settings, $records, $entry, $work) {
    if (Test-Path $path) { Remove-Item -Recurse -Force -Path $path }
  }
}
exit $code
