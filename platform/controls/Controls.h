// The standard controls as the layers above use them: the window classes
// "Button" (push buttons and group boxes), "Static" (labels and icons),
// "Edit" (a field of text, one line or several), "ComboBox" (a drop-down
// list, with its open list "ComboLBox") and "StatusStrip" (what the devices
// are doing, in a few lines), and the popup menu that runs a window's
// system menu.
#pragma once

namespace plat {

// Registers the classes above. Safe to call any number of
// times; a call after the first only re-registers the same procedures.
void RegisterStandardControls();

// Registers the popup menu's window class and makes it the window system's
// menu runner. Safe to call more than once.
void InstallMenuRunner();

}  // namespace plat
