#include "frame/entry.h"
#include "installer/sweep.h"
#include "tools/tools.h"

int main() {
  return RunProgram(AppDir() + "Log.txt", "ombrel-setup.log",
                    {true, LogNeedsUnicode, ConfigureJawsVersions});
}
