#include "installer/sweep.h"

void ConfigureJawsVersions(int) {}
