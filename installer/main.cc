#include "installer/entry.h"
#include "installer/sweep.h"
#include "tools/tools.h"

int main() {
  return RunInstaller(AppDir() + "Log.txt", "ombrel-setup.log",
                      {true, LogNeedsUnicode, ConfigureJawsVersions});
}
