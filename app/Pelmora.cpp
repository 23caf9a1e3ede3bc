// The program's one application object, and its resources, which the
// loader would map with the executable elsewhere.
#include "app/PelmoraApp.h"
#include "res/Resources.h"

namespace {
const bool g_resources = (RegisterProgramResources(), true);
}

CPelmoraApp theApp;
