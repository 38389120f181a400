#include "uninstaller/undo.h"

int main() { return RunUninstaller(); }
