// The process entry belongs to the framework: the program supplies only its
// application object. Command-line arguments are not read.
#include "framework/CWinApp.h"

int main(int, char**) { return AfxWinMain(); }
