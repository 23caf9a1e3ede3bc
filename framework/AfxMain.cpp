// The process entry belongs to the framework: the program supplies only its
// application object. The command line carries no settings; only --help and
// --version are answered (AfxWinMain).
#include "framework/CWinApp.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
