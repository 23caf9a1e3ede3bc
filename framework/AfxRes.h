// Resource ids the framework itself looks up in the program's resources.
#pragma once

// The text `--help` prints: a string resource of the program, UTF-8 lines.
constexpr unsigned AFX_IDS_COMMAND_LINE_HELP = 0xEF00;
