# Sourced: makes a fresh Wine prefix in $1 and asks Wine where the user's
# roaming application data lies: $appdata as Windows spells it, $roaming as
# a local path.
ombrel_wine_prefix() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot -i >/dev/null 2>&1
  wineserver -w
  appdata=$(wine cmd /c echo %APPDATA% | tr -d '\r')
  roaming=$(winepath -u "$appdata" | tr -d '\r')
  roaming=${roaming%/}
  mkdir -p "$roaming"
}
